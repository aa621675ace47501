// SPDX-License-Identifier: GPL-3.0-or-later
// Device attributes: the kind codes and the attribute row and text forms.
#include "ObjectsList.h"

#include <gtest/gtest.h>

// Kinds 1 and 2 both store as idfDWord, which maps back to 2, and every kind outside 0 to 6 stores
// as idfByte and comes back as 0, so kind 1 and the out-of-range kinds do not survive the round
// trip.
TEST(AttributeKind, CodesMapToFieldTypesAndBack) {
    const struct {
        int kind;
        TIDFieldType stored;
        int back;
    } cases[] = {
        {0, idfByte, 0},     {1, idfDWord, 2},   {2, idfDWord, 2}, {3, idfString, 3},
        {4, idfDateTime, 4}, {5, idfLongint, 5}, {6, idfEvent, 6}, {7, idfByte, 0},
        {255, idfByte, 0},   {-1, idfByte, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(FieldTypeOfKind(c.kind), c.stored);
        EXPECT_EQ(KindOfFieldType(FieldTypeOfKind(c.kind)), c.back);
    }
    EXPECT_EQ(KindOfFieldType(idfWord), 1);
    // idfWord, which FieldTypeOfKind never produces, still maps to kind 1.
    EXPECT_EQ(KindOfFieldType(static_cast<TIDFieldType>(idfString | 0x80)), 3)
        << "the top bit is cleared first";
}

class DeviceAttributes : public ::testing::Test {
protected:
    // Appends an item, which becomes current, so the name and value land on it.
    void Add(const std::string& name, const std::string& value) {
        attrs.AddItem();
        attrs.SetName(name);
        attrs.SetValue(value);
    }
    TObjectsList list;
    // attrs refers into list, so list must be declared first to be built first.
    TObjectAttributes& attrs = list.AddDevice()->Attributes();
};

TEST_F(DeviceAttributes, NewItemHasOneRowWhoseIDIsTheItemIndex) {
    Add("a", "1");
    // The second item gets one row whose ID is 1, its index, with the default name "F 1" and kind
    // 3, the text kind.
    attrs.AddItem();
    TAttribute& row = attrs.GetAttributes();
    EXPECT_EQ(row.RecCount(), 1);
    EXPECT_EQ(row.GetID(), 1);
    EXPECT_EQ(row.GetName(), "F 1");
    EXPECT_EQ(attrs.GetKind(), 3);
}

TEST_F(DeviceAttributes, RowByIndexIsReadOnlyIntoAnExistingItemButAddedByAddRow) {
    Add("a", "1");
    Add("b", "2");
    // Row form: index, name length, name, value length, value, options byte; here index 2, "Pwr",
    // "10" and options 0x40.
    TMemoryStream row{2, 3, 'P', 'w', 'r', 2, '1', '0', 0x40};
    // ReadRow fills only an item that exists, and there are only items 0 and 1; AddRow appends
    // item 2 and then fills it.
    EXPECT_FALSE(attrs.ReadRow(row));
    EXPECT_EQ(attrs.ItemCount(), 2);
    EXPECT_TRUE(attrs.AddRow(row));
    ASSERT_EQ(attrs.ItemCount(), 3);
    attrs.SetCurrent(2);
    EXPECT_EQ(attrs.GetName(), "Pwr");
    EXPECT_EQ(attrs.GetValue(), "10");
    EXPECT_EQ(attrs.GetOptions(), 0x40);
    EXPECT_EQ(attrs.GetAttributes().GetID(), 2);

    // The child form puts one address byte before the same row: index 0, name "X", an empty value
    // and options 1.
    TMemoryStream update{0x12, 0, 1, 'X', 0, 1};
    EXPECT_TRUE(attrs.ReadChildRow(update));
    attrs.SetCurrent(0);
    EXPECT_EQ(attrs.GetName(), "X");
    EXPECT_EQ(attrs.GetValue(), "");
    EXPECT_EQ(attrs.GetOptions(), 1);
}

TEST_F(DeviceAttributes, AddRowWithAnotherIndexLeavesTheNewItemAtItsDefaults) {
    Add("a", "1");
    // The row names index 0, so AddRow appends item 1 but writes the row into item 0, leaving the
    // new item at its default name.
    TMemoryStream row{0, 1, 'Z', 1, '9', 0};
    EXPECT_TRUE(attrs.AddRow(row));
    ASSERT_EQ(attrs.ItemCount(), 2);
    attrs.SetCurrent(1);
    EXPECT_EQ(attrs.GetName(), "F 1");
    attrs.SetCurrent(0);
    EXPECT_EQ(attrs.GetName(), "Z");
}

TEST_F(DeviceAttributes, ReadRowOfAnyKindStoresItAsText) {
    Add("a", "1");
    // Whatever the kind before, ReadRow sets kind 3 and keeps the value as text.
    attrs.SetKind(2);
    TMemoryStream row{0, 1, 'a', 1, '5', 0};
    attrs.ReadRow(row);
    EXPECT_EQ(attrs.GetKind(), 3);
    EXPECT_EQ(attrs.GetValue(), "5");
}

TEST_F(DeviceAttributes, KindTwoRowIsWrittenWithoutValueAndIgnoresTheTextForm) {
    Add("Gain", "12");
    Add("Serial", "A7");
    attrs.SetCurrent(0);
    // Setting the row type to idfDWord makes this item kind 2, by the mapping tested above.
    attrs.GetAttributes().SetType(idfDWord);
    attrs.SetOptions(5);
    TMemoryStream out;
    attrs.WriteRow(out);
    // A kind-2 row is index 00, name length 04, the name and options 05, with no value bytes; the
    // kind-3 row below carries its value length 02 and value before the options.
    EXPECT_EQ(StreamToHex(out), "00044761696E05");
    TMemoryStream text{0, 2, '9', '9'};
    // The text form (index, length, text) returns true for a kind-2 item but leaves its value
    // unchanged.
    EXPECT_TRUE(attrs.ReadText(text));
    EXPECT_EQ(attrs.GetValue(), "12");

    attrs.SetCurrent(1);
    out.Clear();
    attrs.WriteRow(out);
    EXPECT_EQ(StreamToHex(out), "010653657269616C02413700");
    // The child text form is the address 0x31, index 1, length 2 and the text, which replaces the
    // kind-3 value.
    TMemoryStream childText{0x31, 1, 2, 'B', '8'};
    EXPECT_TRUE(attrs.ReadChildText(childText));
    EXPECT_EQ(attrs.GetValue(), "B8");
}

TEST_F(DeviceAttributes, BodiesWithoutAValidIndexChangeNothing) {
    Add("a", "1");
    const struct {
        const char* what;
        Bytes body;
        bool child;
    } cases[] = {
        {"empty row", {}, false},
        {"child row with only the address", {0x11}, true},
        {"index beyond the items", {1, 1, 'x', 0, 0}, false},
        {"index 255", {255, 1, 'x', 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream s(c.body);
        // Each body goes through both the row reader and the text reader; all must return false
        // and leave item 0 as it was.
        EXPECT_FALSE(c.child ? attrs.ReadChildRow(s) : attrs.ReadRow(s));
        EXPECT_FALSE(c.child ? attrs.ReadChildText(s) : attrs.ReadText(s));
        attrs.SetCurrent(0);
        EXPECT_EQ(attrs.GetName(), "a");
        EXPECT_EQ(attrs.GetValue(), "1");
    }
}

TEST_F(DeviceAttributes, FindValueWalksTheItemsAndLeavesTheMatchCurrent) {
    Add("Serial", "A7");
    Add("Device Name", "TX North");
    Add("Place", "Hill");
    // Names match exactly, case included; a hit leaves that item current.
    EXPECT_EQ(attrs.FindValue("Device Name"), "TX North");
    EXPECT_EQ(attrs.GetCurrent(), 1);
    // With no match FindValue returns "0" and the last item is left current.
    EXPECT_EQ(attrs.FindValue("device name"), "0");
    EXPECT_EQ(attrs.GetCurrent(), 2);
}

TEST_F(DeviceAttributes, DeleteAndMovesRenumberTheRowIDs) {
    Add("a", "");
    Add("b", "");
    Add("c", "");
    // After Delete the row IDs are renumbered to the new indexes, while the values stay empty.
    attrs.Delete(0);
    for (int i = 0; i < 2; ++i) {
        attrs.SetCurrent(i);
        EXPECT_EQ(attrs.GetAttributes().GetID(), i);
        EXPECT_EQ(attrs.GetAttributes().GetValue(), "") << "the value is not the index";
    }
    attrs.SetCurrent(1);
    // MoveUp swaps the current item with the one before it, the current index follows it, and both
    // IDs are renumbered.
    attrs.MoveUp();
    EXPECT_EQ(attrs.GetCurrent(), 0);
    EXPECT_EQ(attrs.GetName(), "c");
    EXPECT_EQ(attrs.GetAttributes().GetID(), 0);
    attrs.SetCurrent(1);
    EXPECT_EQ(attrs.GetName(), "b");
    EXPECT_EQ(attrs.GetAttributes().GetID(), 1);
}
