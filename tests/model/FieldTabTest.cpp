// SPDX-License-Identifier: GPL-3.0-or-later
// The cursor over a table, the attribute table and the field tab.
#include "ObjectsList.h"

#include <gtest/gtest.h>

namespace {
// Collects the table's field names in column order, so a test can compare a whole column layout
// with one vector.
std::vector<std::string> FieldNamesOf(const TSDBase& t) {
    std::vector<std::string> names;
    for (int i = 0; i < t.FieldCount(); ++i)
        names.push_back(t.GetField(i)->Name);
    return names;
}
} // namespace

// Building a TAttribute over a table attaches it. Each attribute column the table lacks is
// appended after the table's own columns, in the order ID, NAME, TYPE, VALUE, OPTIONS. For
// example, {"NAME","X","ID"} gains only TYPE, VALUE and OPTIONS. A second Attach on the same table
// must leave the layout unchanged.
TEST(TableObj, AttachAddsOnlyTheColumnsTheTableLacksAfterItsOwn) {
    // The attribute column names themselves, so the first case starts with nothing missing and
    // must come out unchanged.
    const TFieldNames five = AttributeFieldNames();
    struct Case {
        const char* what;
        TFieldNames before;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"exactly the needed fields", five, five},
        {"no fields", {}, five},
        {"other fields", {"X"}, {"X", "ID", "NAME", "TYPE", "VALUE", "OPTIONS"}},
        {"some needed among others",
         {"NAME", "X", "ID"},
         {"NAME", "X", "ID", "TYPE", "VALUE", "OPTIONS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every pre-existing column is made a string column. Only the names decide which attribute
        // columns are found.
        auto table = CreateTable(c.before, TFieldTypes(c.before.size(), idfString));
        TAttribute attr(nullptr, table.get());
        EXPECT_EQ(FieldNamesOf(*table), c.after);
        attr.Attach(table.get());
        EXPECT_EQ(FieldNamesOf(*table), c.after) << "a second attach adds nothing";
    }
}

// The table's own column "X" sits at index 0, so the attribute columns are found by name, not by
// position. Writing name and value must leave column 0 empty.
TEST(TableObj, ColumnsAreFoundByNameInATableWithFieldsOfItsOwn) {
    auto table = CreateTable({"X"}, {idfString});
    TAttribute attr(nullptr, table.get());
    attr.Append();
    attr.SetName("Power");
    attr.SetValue("12");
    EXPECT_EQ(table->GetText(0, 0), "");
    EXPECT_EQ(attr.FindValue("Power"), "12");
}

// Append moves the cursor to the new row and fills in defaults. ID is the row number plus one,
// NAME is "F " followed by that ID, VALUE is "0", the TYPE text is "String" and OPTIONS is 0. The
// second row therefore gets ID 2 and the name "F 2".
TEST(Attribute, FirstAppendedRowHasTheDefaults) {
    auto table = CreateTable({}, {});
    TAttribute attr(nullptr, table.get());
    attr.Append();
    EXPECT_EQ(attr.RecNo(), 0);
    EXPECT_EQ(attr.GetID(), 1);
    EXPECT_EQ(attr.GetName(), "F 1");
    EXPECT_EQ(attr.GetValue(), "0");
    EXPECT_EQ(table->GetText(0, TAttribute::colType), "String");
    EXPECT_EQ(attr.GetOptions(), 0);
    attr.Append();
    EXPECT_EQ(attr.RecNo(), 1);
    EXPECT_EQ(attr.GetName(), "F 2");
}

// Starting from 0x10, setting read-only and preset gives 0x13. Clearing read-only then gives 0x12.
// So read-only is bit 0x01 and preset is bit 0x02, and each setter touches only its own bit.
TEST(Attribute, OptionBitsAreSetAndClearedAlone) {
    auto table = CreateTable({}, {});
    TAttribute attr(nullptr, table.get());
    attr.Append();
    attr.SetOptions(0x10);
    attr.SetReadOnly(true);
    attr.SetPreset(true);
    EXPECT_EQ(attr.GetOptions(), 0x13);
    attr.SetReadOnly(false);
    EXPECT_EQ(attr.GetOptions(), 0x12);
    EXPECT_FALSE(attr.GetReadOnly());
}

// Two rows share the name "MODE". FindValue answers the value of the first row with exactly that
// name, case included, and answers "0" when no row matches. SetValueByName changes only that first
// row, adds no row for an unknown name and leaves the cursor where it was.
TEST(Attribute, FindAndSetByNameMatchExactlyAndNeverAddRows) {
    auto table = CreateTable({}, {});
    TAttribute attr(nullptr, table.get());
    attr.Append();
    attr.SetName("MODE");
    attr.SetValue("3");
    attr.Append();
    attr.SetName("MODE");
    attr.SetValue("4");
    attr.SetRecNo(0);
    EXPECT_EQ(attr.FindValue("MODE"), "3") << "the first row of that name";
    EXPECT_EQ(attr.FindValue("mode"), "0");
    attr.SetValueByName("MODE", "7");
    attr.SetValueByName("Missing", "9");
    EXPECT_EQ(table->RecCount(), 2);
    EXPECT_EQ(attr.FindValue("MODE"), "7");
    EXPECT_EQ(table->GetText(1, TAttribute::colValue), "4");
    EXPECT_EQ(attr.RecNo(), 0);
}

// GetAsInteger accepts decimal text with an optional sign and surrounding blanks, and hex after
// "$" or "0x". For example, "$1F" reads as 31 and "0x30" as 48. Any other text, including values
// beyond the 32-bit signed range such as "2147483648", answers 0 rather than failing.
TEST(DefTable, IntegerReadsOfTextThatIsNotANumberAnswerZero) {
    auto table = CreateTable({"N"}, {idfString});
    table->AppendRecord();
    // The table has exactly one record, so the cursor stands on record 0 of column "N".
    TDefTable cursor(nullptr, {"N"}, {idfString}, table.get());
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"42", 42},
        {"-7", -7},
        {" 12 ", 12},
        {"$1F", 31},
        {"0x30", 48},
        {"", 0},
        {"abc", 0},
        {"12a", 0},
        {"1.5", 0},
        {"-", 0},
        {"99999999999", 0},
        {"0x", 0},
        {"+5", 5},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        cursor.SetAsString(c.text);
        EXPECT_EQ(cursor.GetAsInteger(), c.value);
    }
}

// With no records the cursor is on no row. A write appends nothing and a read answers "". A cursor
// built with a null table answers idfUnknown after a write.
TEST(DefTable, OutOfRangeCursorAnswersEmptyAndWritesNothing) {
    auto table = CreateTable({"N"}, {idfString});
    TDefTable cursor(nullptr, {"N"}, {idfString}, table.get());
    cursor.SetAsInteger(5);
    EXPECT_EQ(table->Records().Count(), 0);
    EXPECT_EQ(cursor.GetAsString(), "");
    TDefTable detached(nullptr, {"N"}, {idfString}, nullptr);
    detached.SetAsFieldType(idfWord);
    EXPECT_EQ(detached.GetAsFieldType(), idfUnknown);
}

// Three parameters "A", "B", "C" on one device.
class FieldTabOrder : public ::testing::Test {
protected:
    // AddItem makes the new item current, so each SetName names the item just added, giving A, B,
    // C at indices 0 to 2.
    void SetUp() override {
        for (const char* name : {"A", "B", "C"}) {
            params.AddItem();
            params.SetName(name);
        }
    }
    // Reads each item by making it current, so afterwards the last item is left current.
    std::string Names() {
        std::string names;
        for (int i = 0; i < params.ItemCount(); ++i) {
            params.SetCurrent(i);
            names += params.GetName();
        }
        return names;
    }
    // Reads each item's ID attribute in item order.
    std::vector<int> RowIDs() {
        std::vector<int> ids;
        for (int i = 0; i < params.ItemCount(); ++i) {
            params.SetCurrent(i);
            ids.push_back(params.GetParamID());
        }
        return ids;
    }
    // Reads column 0 of the outer table by row index, without changing the current item.
    std::vector<std::string> OuterIDs() {
        std::vector<std::string> ids;
        for (int i = 0; i < params.ItemCount(); ++i)
            ids.push_back(params.Base()->GetText(i, 0));
        return ids;
    }
    // Declared first because the default initialisers of device and params depend on it, and
    // members are initialised in declaration order.
    TObjectsList list;
    TLANObject& device = *list.AddDevice();
    TParameters& params = device.Parameters();
};

// Deleting item 0 renumbers the ID rows of B and C to 0 and 1. The outer table's column 0 keeps
// the texts "1" and "2" those rows already held.
TEST_F(FieldTabOrder, DeleteRenumbersTheIDRowsButNotTheOuterIDs) {
    params.Delete(0);
    EXPECT_EQ(Names(), "BC");
    EXPECT_EQ(RowIDs(), (std::vector<int>{0, 1}));
    EXPECT_EQ(OuterIDs(), (std::vector<std::string>{"1", "2"}));
}

// An index past the end (5 of 3) deletes nothing. Deleting from the end keeps each later index
// valid. With no items left, GetName falls back to "0" and there is no item table.
TEST_F(FieldTabOrder, DeletingTheLastItemLeavesNothingToReadFrom) {
    params.Delete(5);
    EXPECT_EQ(params.ItemCount(), 3);
    params.Delete(2);
    params.Delete(1);
    params.Delete(0);
    EXPECT_EQ(params.ItemCount(), 0);
    EXPECT_EQ(params.GetName(), "0");
    EXPECT_EQ(params.ItemTable(), nullptr);
}

// A move swaps the current item with its neighbour, renumbers IDs so that each equals its
// position, and keeps the moved item current. At either end nothing changes. For example, up from
// the last turns A B C into A C B with current 1.
TEST(FieldTab, MovesSwapNeighboursRenumberThemAndKeepTheMovedItemCurrent) {
    const struct {
        const char* what;
        int start;
        bool up;
        const char* names;
        int current;
    } cases[] = {
        {"up from the first", 0, true, "ABC", 0},
        {"down from the last", 2, false, "ABC", 2},
        {"down from the first", 0, false, "BAC", 1},
        {"up from the last", 2, true, "ACB", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh list for each case, so the cases do not build on each other's moves.
        TObjectsList other;
        TParameters& p = other.AddDevice()->Parameters();
        for (const char* name : {"A", "B", "C"}) {
            p.AddItem();
            p.SetName(name);
        }
        p.SetCurrent(c.start);
        c.up ? p.MoveUp() : p.MoveDown();
        EXPECT_EQ(p.GetCurrent(), c.current);
        std::string names;
        for (int i = 0; i < 3; ++i) {
            p.SetCurrent(i);
            names += p.GetName();
            EXPECT_EQ(p.GetParamID(), i);
        }
        EXPECT_EQ(names, c.names);
    }
}

// With one item, SetCurrent(4) leaves no current item. Reads give defaults and SetFormat is
// dropped, so item 0 still has the default FORMAT 48 afterwards.
TEST(FieldTab, SetCurrentOnANonItemAnswersDefaults) {
    TObjectsList list;
    TParameters& params = list.AddDevice()->Parameters();
    params.AddItem();
    params.SetCurrent(4);
    EXPECT_EQ(params.ItemTable(), nullptr);
    EXPECT_EQ(params.GetFormat(), 0);
    params.SetFormat(1);
    params.SetCurrent(0);
    EXPECT_EQ(params.GetFormat(), 48);
}

// GetDeviceName answers the value of the device attribute named "Device Name", or "0" when there
// is none. The Controls and Attributes tabs of the same device give the same answer.
TEST(FieldTab, DeviceNameComesFromTheDevicesAttributes) {
    TObjectsList list;
    TLANObject& device = *list.AddDevice();
    EXPECT_EQ(device.Parameters().GetDeviceName(), "0");
    for (const char* name : {"Serial", "Device Name"}) {
        device.Attributes().AddItem();
        device.Attributes().SetName(name);
        device.Attributes().SetValue(std::string("is ") + name);
    }
    // A title read for a report leaves the operator's attribute where it was.
    device.Attributes().SetCurrent(0);
    EXPECT_EQ(device.Controls().GetDeviceName(), "is Device Name");
    EXPECT_EQ(device.Attributes().GetDeviceName(), "is Device Name");
    EXPECT_EQ(device.Attributes().GetCurrent(), 0);
    auto table = CreateTable({}, {});
    // A tab built with two null pointers over a bare table has no attributes to search and answers
    // "0".
    EXPECT_EQ(TObjFieldTab(nullptr, nullptr, table.get()).GetDeviceName(), "0");
}

// For each case, AddItemAttribute appends a row whose ID is the row number plus one. The options
// hold preset, plus read-only when the flag is true. Byte, word and dword types, and a list with
// TListRow::Number, store the number (7). Other types store the text.
TEST(AddItemAttribute, IntegerTypesTakeTheNumberOthersTheText) {
    auto table = CreateTable({}, {});
    TObjFieldTab tab(nullptr, nullptr, table.get());
    tab.Append();
    const struct {
        TIDFieldType type;
        TListRow list;
        const char* value;
    } cases[] = {
        {idfByte, TListRow::Text, "7"},       {idfWord, TListRow::Text, "7"},
        {idfDWord, TListRow::Text, "7"},      {idfList, TListRow::Text, "text"},
        {idfList, TListRow::Number, "7"},     {idfString, TListRow::Number, "text"},
        {idfLongint, TListRow::Text, "text"},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(FieldTypeName(c.type));
        // Even rows are made read-only and odd rows writable, so both option combinations are
        // checked.
        AddItemAttribute(tab, "R", c.type, "text", 7, row % 2 == 0, c.list);
        TAttribute& a = tab.Attributes();
        EXPECT_EQ(a.RecNo(), row);
        EXPECT_EQ(a.GetValue(), c.value);
        EXPECT_EQ(a.GetType(), c.type);
        EXPECT_EQ(a.GetID(), row + 1);
        EXPECT_EQ(a.GetOptions(),
                  TAttribute::optPreset | (row % 2 == 0 ? TAttribute::optReadOnly : 0u));
        ++row;
    }
}

// The cursor is put on row 6, the FORMAT row of a new parameter. SetScale and GetScale reach the
// SCALE row by name and must leave the cursor on FORMAT. Making another item current resets the
// cursor to row 0, which holds that item's ID "0".
TEST(FieldTab, TypedAccessorsKeepTheRowCursorOfTheCurrentItem) {
    TObjectsList list;
    TParameters& params = list.AddDevice()->Parameters();
    params.AddItem();
    params.AddItem();
    TAttribute& rows = params.GetAttributes();
    rows.SetRecNo(6);
    params.SetScale(250);
    EXPECT_EQ(params.GetScale(), 250);
    EXPECT_EQ(rows.GetName(), "FORMAT");
    params.SetCurrent(0);
    EXPECT_EQ(rows.RecNo(), 0) << "a new current item starts at its first row";
    EXPECT_EQ(rows.GetValue(), "0");
}
