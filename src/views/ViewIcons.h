// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures the connection window and its views show, by the index the
// window's image lists give them: device types in the tree, the state of a
// parameter row, and the tool bar's actions. The main window maps these to
// its own image lists; TDrawnIcons draws simple stand-ins.
#pragma once

#include <QIcon>

// The tree's device pictures, by their index in the device image list.
enum TDeviceImage : int {
    kNoDeviceImage = -1,
    kExciterImage = 0,
    kAmplifierImage = 1,
    kDriverImage = 2,
    kServerImage = 3,
    kControllerImage = 4,
    kModemControllerImage = 5,
    kRdsEncoderImage = 7,
    kHubImage = 8,
    kGsmModemControllerImage = 11,
};

// The pictures of the connection window's actions, by their index in the
// main image list.
enum TActionImage : int {
    kClearAlarmsImage = 10,
    kLibraryImage = 15,
    kPrintReportsImage = 19,
    kDisconnectImage = 30,
    kRequestImage = 33,
    kReadParametersImage = 34,
    kRefreshImage = 42,
    kDeselectAllImage = 43,
    kSelectAllImage = 46,
    kSettingsImage = 47,
    kCycleImage = 65,
    kHub1Image = 66,
    kHistoryImage = 71,
    kCancelDialImage = 72,
};

class IViewIcons {
public:
    virtual ~IViewIcons() = default;
    // Tree nodes: 0 exciter, 1 amplifier, 2 driver, 3 server, 4 PLL or
    // controller, 5 modem controller, 7 RDS encoder, 8 hub, 9 and 10 a
    // device that has just answered, 11 GSM modem controller.
    virtual QIcon DeviceImage(int index) const = 0;
    // Parameter rows: 0 within limits, 1 at or above MAX, 2 below MIN,
    // 3 not watched.
    virtual QIcon StateImage(int index) const = 0;
    // Tool bar and menu actions, by the main image list's index.
    virtual QIcon ActionImage(int index) const = 0;
};

// Pictures drawn with QPainter, readable on light and dark themes: each a
// shape with an outline, so none depends on its colour alone.
class TDrawnIcons : public IViewIcons {
public:
    QIcon DeviceImage(int index) const override;
    QIcon StateImage(int index) const override;
    QIcon ActionImage(int index) const override;
};
