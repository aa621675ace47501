// SPDX-License-Identifier: GPL-3.0-or-later
// What the session controller asks of the windows: the five monitoring
// views, the connection window, the main form and the settings dialog. The
// controller knows them only through this interface, so it runs without
// widgets; the windows implement it, tests record it and the command-line
// client prints what it needs. Every call comes on the main thread.
#pragma once

#include "Protocol.h"

#include <cstdint>
#include <optional>
#include <string>

class TLANObject;

class ISessionViews {
public:
    enum class TView { Objects, Attributes, Parameters, Controls, Commands };

    virtual ~ISessionViews() = default;

    // Objects view.
    virtual void Clear() {}
    virtual void DeviceAdded(TLANObject& /*device*/) {}
    // Discovery gave up on some device after every attempt to fill it in;
    // the incomplete devices stay marked as such.
    virtual void DiscoveryIncomplete() {}
    // A table of `device` changed (for the objects view: the tree). A view
    // that shows another device has nothing to do.
    virtual void Rebuild(TView /*view*/, TLANObject& /*device*/) {}
    // Parameters view: scanning allowed; false also stops its scan timer.
    virtual void Enable(bool /*on*/) {}
    // Values or the state of `device` arrived.
    virtual void UpdateValues(TLANObject& /*device*/) {}
    virtual void UpdateIndicators(TLANObject& /*device*/) {}
    // Attributes view: the text of `device`'s attribute `index` arrived.
    virtual void SetAttributeValue(TLANObject& /*device*/, int /*index*/,
                                   const std::string& /*text*/) {}
    // Controls view: the value of `device`'s control `index` arrived.
    virtual void SetControlValue(TLANObject& /*device*/, int /*index*/, int /*value*/) {}

    // Connection window.
    virtual void ShowHubState(std::uint8_t /*state*/) {}
    virtual void FillHistory() {}
    // "Request", "Refresh" and "Disconnect".
    virtual void EnableSessionActions(bool /*on*/) {}
    // The cancel button shown while a modem dials.
    virtual void ShowCancelDialing(bool /*on*/) {}
    // Time of the last traffic, as text.
    virtual void SetLabelTime(const std::string& /*text*/) {}

    // Connection window: the session could not open or is over; it closes
    // the connection shortly after. Never called inside a dispatch.
    virtual void SessionLost() {}
    virtual void StopAnimation() {}

    // Settings dialog, while it is open: `device`'s clock or calibration
    // arrived.
    virtual bool SettingsDialogOpen() { return false; }
    virtual void ShowDeviceClock(TLANObject& /*device*/, const TDeviceClock& /*clock*/) {}
    virtual void ShowCalibration(TLANObject& /*device*/, int /*value*/) {}

    // A message box with one of the system's fixed texts.
    virtual void ShowMessage(const std::string& text) = 0;
    // The "Access control" dialog: the typed password on OK, none on Cancel.
    virtual std::optional<std::string> AskPassword() = 0;
};
