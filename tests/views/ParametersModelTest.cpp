// SPDX-License-Identifier: GPL-3.0-or-later
// The parameters view's rows without widgets: the model's contract, what a
// values reply repaints, the state of a row against its limits, a value the
// last reply did not carry, and the check marks that make a reading's body.
#include "ParametersModel.h"

#include "ViewIcons.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// One parameter row as Device builds it. The tests use mode 0x10 to get a row checked against MIN
// and MAX, and 0x01 to get NotWatched whatever the value. Format 0x02 is expected to show 1234 as
// "12.34".
struct TParam {
    const char* name;
    int mode, value, min, max, format;
};

// The members are built in declaration order: list and icons first, then the model that draws with
// icons, then the tester. The tester takes &model, so it must come after the model.
class ParametersModel : public ::testing::Test {
protected:
    // A device with the given parameters, as its rows left them.
    TLANObject& Device(std::initializer_list<TParam> params) {
        // The device lives in the fixture's list, so the returned reference serves the whole test.
        TLANObject& d = *list.AddDevice();
        for (const TParam& p : params) {
            // The setters take no row index, so each one is called right after AddItem to give the
            // new row its own name, mode, value, limits and format.
            d.Parameters().AddItem();
            d.Parameters().SetName(p.name);
            d.Parameters().SetMode(p.mode);
            d.Parameters().SetValue(p.value);
            d.Parameters().SetMin(p.min);
            d.Parameters().SetMax(p.max);
            d.Parameters().SetFormat(p.format);
        }
        return d;
    }
    // A values reply: (index, raw value) pairs.
    static void Reply(TLANObject& d, std::initializer_list<std::pair<int, int>> values) {
        // The reply is a count byte followed by three bytes per pair: index, then the value low
        // byte first. For example, (2, 250) is written 02 FA 00, and 1234 becomes D2 04. The casts
        // keep only one byte of the count and the index and sixteen bits of the value.
        TMemoryStream s;
        s.WriteByte(static_cast<std::uint8_t>(values.size()));
        for (auto [i, v] : values) {
            s.WriteByte(static_cast<std::uint8_t>(i));
            s.WriteByte(static_cast<std::uint8_t>(v & 0xFF));
            s.WriteByte(static_cast<std::uint8_t>(v >> 8));
        }
        // The writes leave the position at the end, so the stream is rewound for ReadValues to
        // read it from the first byte.
        s.SetPosition(0);
        d.Parameters().ReadValues(s);
    }
    QString Text(int row, int column) const { return model.index(row, column).data().toString(); }
    // The role is read as a plain int so it can be compared both with a TParamState and with
    // kNotRead.
    int State(int row) const {
        return model.index(row, 0).data(TParametersModel::kStateRole).toInt();
    }

    TObjectsList list;
    TDrawnIcons icons;
    TParametersModel model{&icons};
    // The tester checks the model's contract on every signal the model emits. Fatal mode stops the
    // run at the first breach.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ParametersModel, RowsShowValueUnitAndLimitsInTheirFormat) {
    // With format 0x02 the raw 1234 reads as 12.34, and the limits 1000 and 1500 read as 10.00 and
    // 15.00.
    TLANObject& d = Device({{"Output Power", 0x10, 1234, 1000, 1500, 0x02}});
    // SetDim takes no index, so SetCurrent(0) picks the row that gets the unit.
    d.Parameters().SetCurrent(0);
    d.Parameters().SetDim("W");
    model.Rebuild(&d);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(Text(0, TParametersModel::colName), "Output Power");
    EXPECT_EQ(Text(0, TParametersModel::colValue), "12.34");
    EXPECT_EQ(Text(0, TParametersModel::colDim), "W");
    EXPECT_EQ(Text(0, TParametersModel::colMin), "10.00");
    EXPECT_EQ(Text(0, TParametersModel::colMax), "15.00");
    // Header section 1 is the value column, and its title is expected in capitals.
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "VALUE");
}

TEST_F(ParametersModel, StateImageByModeAndLimits) {
    struct Case {
        int mode, value;
        TParamState state;
    };
    // With MIN 100 and MAX 200, 99 is below and 150 is inside. 200 already counts as AtOrAboveMax,
    // so MAX itself is outside the limits. Mode 0x01 gives NotWatched for 99 and 200 alike.
    const Case cases[] = {
        {0x10, 99, TParamState::BelowMin},      {0x10, 150, TParamState::InLimits},
        {0x10, 200, TParamState::AtOrAboveMax}, {0x01, 99, TParamState::NotWatched},
        {0x01, 200, TParamState::NotWatched},
    };
    for (const Case& c : cases) {
        // Each case gets its own list, so the row under test is always row 0 of a one-row device.
        TObjectsList own;
        TLANObject& d = *own.AddDevice();
        d.Parameters().AddItem();
        d.Parameters().SetMode(c.mode);
        d.Parameters().SetValue(c.value);
        d.Parameters().SetMin(100);
        d.Parameters().SetMax(200);
        model.Rebuild(&d);
        EXPECT_EQ(State(0), static_cast<int>(c.state)) << "MODE " << c.mode << " VALUE " << c.value;
        // Only the two out-of-limit states may colour the value cell. A NotWatched row stays plain
        // even at 99 or 200.
        const bool warned = model.index(0, 1).data(Qt::BackgroundRole).isValid();
        EXPECT_EQ(warned, c.state == TParamState::BelowMin || c.state == TParamState::AtOrAboveMax);
        // Never colour alone: an image and a description go with it.
        EXPECT_FALSE(model.index(0, 0).data(Qt::DecorationRole).isNull());
        EXPECT_FALSE(model.index(0, 0).data(Qt::ToolTipRole).toString().isEmpty());
        // The model is left with no device before own and its device are destroyed at the end of
        // the loop body.
        model.Rebuild(nullptr);
    }
}

TEST_F(ParametersModel, ATickWhoseValuesDidNotChangeRepaintsNoRow) {
    TLANObject& d = Device({{"A", 0x10, 150, 100, 200, 0},
                            {"B", 0x10, 150, 100, 200, 0},
                            {"C", 0x10, 150, 100, 200, 0}});
    model.Rebuild(&d);
    // The reply repeats the values the rows already hold, so the update that follows must emit no
    // dataChanged.
    Reply(d, {{0, 150}, {1, 150}, {2, 150}});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.UpdateValues(d);
    EXPECT_EQ(changed.count(), 0);

    // One value moves within its limits: only its value cell.
    Reply(d, {{0, 150}, {1, 160}, {2, 150}});
    // 160 stays inside 100..200, so the state is unchanged and the signal covers the single cell
    // (1, colValue).
    model.UpdateValues(d);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(1, TParametersModel::colValue));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, TParametersModel::colValue));

    // One leaves its limits: the whole row (image and warning background).
    changed.clear();
    // 250 is at or above MAX 200, so the state changes. The signal then spans columns 0 to
    // colCount-1 of row 2, because the image in column 0 changes too. Row 1 keeps 160 and adds no
    // signal.
    Reply(d, {{0, 150}, {1, 160}, {2, 250}});
    model.UpdateValues(d);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(2, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(2, TParametersModel::colCount - 1));
    EXPECT_EQ(State(2), static_cast<int>(TParamState::AtOrAboveMax));
}

TEST_F(ParametersModel, AValueTheLastReplyDidNotCarryIsShownAsNotRead) {
    // B holds 50, below its MIN of 100, before any reply arrives.
    TLANObject& d = Device({{"A", 0x10, 150, 100, 200, 0}, {"B", 0x10, 50, 100, 200, 0}});
    model.Rebuild(&d);
    // The reply carries only index 0, so B's old 50 is left unconfirmed.
    Reply(d, {{0, 170}});
    model.UpdateValues(d);
    EXPECT_EQ(Text(0, 1), "170");
    EXPECT_EQ(Text(1, 1), "not read");
    EXPECT_EQ(State(1), TParametersModel::kNotRead);
    // An old value below MIN raises no alarm it cannot vouch for.
    EXPECT_FALSE(model.index(1, 1).data(Qt::BackgroundRole).isValid());
}

// The modes and limits do not matter here: only the check state of five rows is used.
TEST_F(ParametersModel, CheckMarksOnlyWhileCheckableAndInRowOrder) {
    TLANObject& d = Device({{"A", 0, 0, 0, 0, 0},
                            {"B", 0, 0, 0, 0, 0},
                            {"C", 0, 0, 0, 0, 0},
                            {"D", 0, 0, 0, 0, 0},
                            {"E", 0, 0, 0, 0, 0}});
    model.Rebuild(&d);
    // Before SetCheckable(true), the check is refused and the row offers no checkbox.
    EXPECT_FALSE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsUserCheckable));
    model.SetCheckable(true);
    // Row 3 is checked before row 0, yet CheckedRows lists them in row order, {0, 3}.
    EXPECT_TRUE(model.setData(model.index(3, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.CheckedRows(), (std::vector<std::uint8_t>{0, 3}));
    model.SetAllChecked(false);
    EXPECT_TRUE(model.CheckedRows().empty());
}

} // namespace
