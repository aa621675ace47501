// SPDX-License-Identifier: GPL-3.0-or-later
// Devices, device lists, ownership of hub children, saving and loading.
#include "ObjectsList.h"

#include <gtest/gtest.h>

// The title is the type name of DEVID followed by a space and MODE when MODE is not 0; only the
// low byte of DEVID counts, so 256 + 90 gives "HUB".
TEST(DeviceTitle, TypeNameAndModeFromTheDefinition) {
    const struct {
        int devID;
        int mode;
        const char* title;
    } cases[] = {
        {10, 0, "Exciter"},   {10, 3, "Exciter 3"},        {99, 0, "?"},
        {256 + 90, 0, "HUB"}, {161, 1, "BootLoader485 1"}, {50, 0, "System Controler"},
        {0, 0, "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TObjectsList list;
        TLANObject& device = *list.AddDevice();
        device.Definition().SetDevID(c.devID);
        device.Definition().SetMode(c.mode);
        EXPECT_EQ(device.GetTitle(), c.title);
    }
}

TEST(DeviceTable, HasOneRecordOfFiveNestedItemTables) {
    TObjectsList list;
    TLANObject& device = *list.AddDevice();
    // Base holds one device record, and each of the five item tables it links must exist with the
    // item fields.
    ASSERT_TRUE(device.Base().HasFields(DeviceFieldNames()));
    EXPECT_EQ(device.Base().RecCount(), 1);
    for (TSDBase* t : {device.DefTable(), device.AttributesTable(), device.ParametersTable(),
                       device.ControlsTable(), device.CommandsTable()}) {
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->HasFields(ItemFieldNames()));
    }
    // A new device starts with its one definition item and no parameters.
    EXPECT_EQ(device.DefTable()->RecCount(), 1);
    EXPECT_EQ(device.ParametersTable()->RecCount(), 0);
}

TEST(DeviceComplete, WhenEveryAnnouncedCountIsHeld) {
    TObjectsList list;
    TLANObject& device = *list.AddDevice();
    // IsComplete compares each count announced in the definition with the items held, children
    // included.
    EXPECT_TRUE(device.IsComplete()) << "nothing announced, nothing held";
    device.Definition().SetAttrCount(2);
    device.Attributes().AddItem();
    EXPECT_FALSE(device.IsComplete());
    device.Attributes().AddItem();
    EXPECT_TRUE(device.IsComplete());
    device.Definition().SetChildDevCount(1);
    EXPECT_FALSE(device.IsComplete());
    device.Children().AddDevice();
    EXPECT_TRUE(device.IsComplete());
}

TEST(DeviceComplete, ACountOf256NeverCompletes) {
    TObjectsList list;
    TLANObject& device = *list.AddDevice();
    // With ParamCount 256 the device stays incomplete for every number of held parameters from 0
    // to 256.
    device.Definition().SetParamCount(256);
    for (int i = 0; i < 257; ++i) {
        EXPECT_FALSE(device.IsComplete()) << i;
        device.Parameters().AddItem();
    }
}

TEST(DeviceList, LookUpsAnswerNullOutsideTheList) {
    TObjectsList list;
    // Lookups on an empty list return null and ItemIndex is -1.
    EXPECT_EQ(list.FindByAddress(0), nullptr);
    EXPECT_EQ(list.CurrentDevice(), nullptr);
    EXPECT_EQ(list.ItemIndex(), -1);
    TLANObject* a = list.AddDevice();
    TLANObject* b = list.AddDevice();
    TLANObject* c = list.AddDevice();
    a->SetLanAddress(0x12);
    b->SetLanAddress(0x34);
    c->SetLanAddress(0x34);
    // ItemIndex follows the device added last.
    EXPECT_EQ(list.ItemIndex(), 2);
    // FindByAddress returns the first device in list order with that address.
    EXPECT_EQ(list.FindByAddress(0x34), b) << "the first of two";
    EXPECT_EQ(list.FindByAddress(0x35), nullptr);
    EXPECT_EQ(list.GetDevice(3), nullptr);
    EXPECT_EQ(list.GetDevice(-1), nullptr);
    // An index out of range sets ItemIndex to -1 rather than keeping the old one.
    list.SetItemIndex(7);
    EXPECT_EQ(list.ItemIndex(), -1);
    list.SetItemIndex(0);
    EXPECT_EQ(list.CurrentDevice(), a);
}

TEST(DeviceList, CurrentIndexFollowsItsDeviceAcrossDeletes) {
    TObjectsList list;
    TLANObject* a = list.AddDevice();
    TLANObject* b = list.AddDevice();
    list.AddDevice();
    list.SetItemIndex(1);
    // Deleting a device before the current one shifts ItemIndex so it still points at b; deleting
    // the current device leaves -1.
    list.Delete(0);
    EXPECT_EQ(list.CurrentDevice(), b);
    list.Delete(0);
    EXPECT_EQ(list.ItemIndex(), -1);
    // Delete with an index out of range does nothing.
    list.Delete(5);
    EXPECT_EQ(list.Count(), 1);
    (void)a;
}

// A site list with a hub at 0x10 and two devices behind it at 0x11 and
// 0x12, held by the hub and referred to by the site list.
class HubSite : public ::testing::Test {
protected:
    // hub owns its two children through Children(); the site list only holds references to them,
    // appended after the hub.
    void SetUp() override {
        hub = site.AddDevice();
        hub->SetLanAddress(0x10);
        for (std::uint8_t address : {0x11, 0x12}) {
            TLANObject* child = hub->Children().AddDevice();
            child->SetLanAddress(address);
            child->SetOwnerAddress(0x10);
            site.AppendReference(child);
        }
    }
    TObjectsList site;
    TLANObject* hub = nullptr;
};

TEST_F(HubSite, ChildrenBelongToTheHubAndTheSiteListOnlyRefersToThem) {
    // Owns tells an owned entry from a reference: index 0 is the hub, index 1 a reference.
    EXPECT_TRUE(site.Owns(0));
    EXPECT_FALSE(site.Owns(1));
    TLANObject* child = site.GetDevice(1);
    // Deleting a reference drops it from the site list only; the child stays in its hub and can
    // still be used and found there.
    site.Delete(1);
    EXPECT_EQ(site.Count(), 2);
    ASSERT_EQ(hub->Children().GetDevice(0), child);
    child->Definition().SetDevID(20);
    EXPECT_EQ(child->GetTitle(), "PLL") << "the child lives on in its hub";
    EXPECT_EQ(hub->Children().FindByAddress(0x11), child);
}

TEST_F(HubSite, FreeingTheHubTakesItsChildrenOutOfTheSiteList) {
    // History().Device points at the child at 0x12 so the test can check that it is cleared.
    site.History().Device = site.GetDevice(2);
    // Freeing the hub frees its children, so their references leave the site list and a History
    // pointer to one of them becomes null.
    site.Delete(0);
    EXPECT_EQ(site.Count(), 0);
    EXPECT_EQ(site.FindByAddress(0x12), nullptr);
    EXPECT_EQ(site.History().Device, nullptr);
}

TEST_F(HubSite, FreeingAChildInItsHubTakesItOutOfTheSiteList) {
    // Deleting a child from its hub also removes its reference from the site list, so 0x12 moves
    // up to index 1.
    hub->Children().Delete(0);
    ASSERT_EQ(site.Count(), 2);
    EXPECT_EQ(site.GetDevice(1)->GetLanAddress(), 0x12);
    EXPECT_EQ(site.FindByAddress(0x11), nullptr);
}

TEST_F(HubSite, ClearingTheSiteListInAnyOrderFreesEveryDeviceOnce) {
    // The list now mixes owned devices with references to children of two different owners, and
    // Clear must empty all of it.
    site.AddDevice()->SetLanAddress(0x20);
    TLANObject* other = site.AddDevice();
    TLANObject* behindOther = other->Children().AddDevice();
    site.AppendReference(behindOther);
    site.Clear();
    EXPECT_EQ(site.Count(), 0);
}

TEST(DeviceTypeNames, EveryCodeOfTheTableAndQuestionMarkOtherwise) {
    const std::pair<int, const char*> names[] = {
        {1, "Server"},
        {2, "Transmitter"},
        {10, "Exciter"},
        {11, "TV Exciter"},
        {12, "HOST"},
        {20, "PLL"},
        {30, "Amplifier"},
        {31, "TV Amplifier"},
        {32, "DC Amplifier"},
        {40, "Driver"},
        {41, "TV Driver"},
        {42, "Combined Bridge"},
        {43, "Combiner"},
        {50, "System Controler"},
        {60, "Modem Controler"},
        {70, "GSM Modem Controler"},
        {80, "RDS Encoder"},
        {90, "HUB"},
        {160, "BootLoader232"},
        {161, "BootLoader485"},
    };
    // Counts the codes from -1 to 300 that have a name: exactly the 20 listed above, while every
    // other code gives "?".
    int named = 0;
    for (int code = -1; code <= 300; ++code) {
        const std::string name = DeviceTypeName(code);
        if (name != "?") ++named;
    }
    EXPECT_EQ(named, 20);
    for (const auto& [code, name] : names)
        EXPECT_EQ(DeviceTypeName(code), name);
}

namespace {
// Fills a device with items of every kind: the definition bytes give OWNER 0x10, DEVID 10 and MODE
// 2, then after fifteen bytes the version text of length 4.
void Fill(TLANObject& d) {
    TMemoryStream def{0, 0x10, 10, 2, 0x81, 2, 2, 1, 1, 0, 8, 9, 4, 4, 0, 4, 'v', '1', '.', '2'};
    d.Definition().ReadDefinition(def);
    // The address is set after ReadDefinition, which leaves it alone.
    d.SetLanAddress(0x23);
    TObjectAttributes& a = d.Attributes();
    for (const char* name : {"Device Name", "Serial"}) {
        a.AddItem();
        a.SetName(name);
        a.SetValue(std::string("v-") + name);
    }
    TParameters& p = d.Parameters();
    for (int i = 0; i < 2; ++i) {
        p.AddItem();
        p.SetName("P" + std::to_string(i));
        // Formats 0x31 and 0x32 and calcs 2 and 3 differ per parameter, so a load into the wrong
        // item shows up.
        p.SetFormat(0x31 + i);
        p.SetValue(100 * i + 7);
        p.SetCalc(i + 2);
    }
    d.Controls().AddItem();
    d.Controls().SetValue(42);
    d.Commands().AddItem();
    d.Commands().SetName("Reset");
    // A child is added so the round trip can show that children are not saved.
    d.Children().AddDevice();
}

// Every row of every item of a field tab, as text.
std::string Dump(TObjFieldTab& tab) {
    std::string out;
    for (int i = 0; i < tab.ItemCount(); ++i) {
        tab.SetCurrent(i);
        TAttribute& rows = tab.GetAttributes();
        for (int r = 0; r < rows.RecCount(); ++r) {
            rows.SetRecNo(r);
            // Each row adds name=value/type/options and each item ends with "|", so any change in
            // a row, the row order or the item count changes the text.
            out += rows.GetName() + "=" + rows.GetValue() + "/" + FieldTypeName(rows.GetType()) +
                   "/" + std::to_string(rows.GetOptions()) + ";";
        }
        out += "|";
    }
    return out;
}
} // namespace

TEST(SaveAndLoadDevice, RoundTripThroughATableFileKeepsEveryRowAndNoChildren) {
    TObjectsList site;
    TLANObject& original = *site.AddDevice();
    Fill(original);

    // An empty field list gives the table SaveDevice writes into; each SaveDevice appends one
    // record, hence two.
    auto saved = CreateTable({}, {});
    ASSERT_TRUE(SaveDevice(original, *saved));
    ASSERT_TRUE(SaveDevice(original, *saved));
    EXPECT_EQ(saved->RecCount(), 2);
    TMemoryStream file;
    saved->WriteToStream(file);
    // The stream is rewound so the reread starts at the table's first byte.
    file.SetPosition(0);
    TSDBase reread;
    ASSERT_TRUE(reread.ReadFromStream(file));

    TObjectsList offline;
    TLANObject& loaded = *offline.AddDevice();
    // Record 1 is the second save; loading it fills the device's tables but adds no children.
    ASSERT_TRUE(LoadDevice(1, loaded, reread));
    EXPECT_EQ(Dump(loaded.Definition()), Dump(original.Definition()));
    EXPECT_EQ(Dump(loaded.Attributes()), Dump(original.Attributes()));
    EXPECT_EQ(Dump(loaded.Parameters()), Dump(original.Parameters()));
    EXPECT_EQ(Dump(loaded.Controls()), Dump(original.Controls()));
    EXPECT_EQ(Dump(loaded.Commands()), Dump(original.Commands()));
    EXPECT_EQ(loaded.ChildCount(), 0);
    EXPECT_EQ(loaded.GetTitle(), "Exciter 2");
    EXPECT_EQ(loaded.GetLanAddress(), 0x23);
    // The parameters' device name comes from the loaded "Device Name" attribute.
    EXPECT_EQ(loaded.Parameters().GetDeviceName(), "v-Device Name");
    loaded.Parameters().SetCurrent(1);
    EXPECT_EQ(loaded.Parameters().GetCalc(), 3);
    EXPECT_EQ(loaded.Parameters().GetFormat(), 0x32);
    // The loaded tables stay usable: a new parameter appends as item 2.
    loaded.Parameters().AddItem();
    EXPECT_EQ(loaded.ParameterCount(), 3);
}

TEST(SaveAndLoadDevice, RefusesTablesOfAnotherShapeAndMissingRecords) {
    TObjectsList site;
    TLANObject& device = *site.AddDevice();
    Fill(device);
    // A table with other fields is refused and gets no record.
    auto other = CreateTable({"NAME"}, {idfString});
    EXPECT_FALSE(SaveDevice(device, *other));
    EXPECT_EQ(other->RecCount(), 0);

    auto saved = CreateTable({}, {});
    SaveDevice(device, *saved);
    TObjectsList offline;
    TLANObject& fresh = *offline.AddDevice();
    // With one record, indexes 1 and -1 are both out of range; a table of the wrong shape is
    // refused as well.
    EXPECT_FALSE(LoadDevice(1, fresh, *saved));
    EXPECT_FALSE(LoadDevice(-1, fresh, *saved));
    EXPECT_FALSE(LoadDevice(0, fresh, *other));
    // Refused loads leave the device empty, with no default parameter created.
    EXPECT_EQ(fresh.AttributeCount(), 0);
    EXPECT_EQ(fresh.ParameterCount(), 0) << "no invented parameter";
}
