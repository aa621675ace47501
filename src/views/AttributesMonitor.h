// SPDX-License-Identifier: GPL-3.0-or-later
// The attributes list of the connection window: the selected device's
// attributes, then five facts of its definition (type, mode, state, bus
// address, program version); a hub's state names its present channels.
#pragma once

#include "ObjectsList.h"
#include "ShownDevice.h"
#include "ValueListModel.h"

#include <string>

class TAttributesMonitor {
public:
    explicit TAttributesMonitor(const TObjectsList& objects);
    // Shows nothing.
    void Clear();
    // Shows `device`'s attributes (none for null).
    void Show(const TLANObject* device);
    // `device`'s attributes changed: shown again when it is the one shown.
    void Rebuild(const TLANObject& device);
    // The text of `device`'s attribute `index` arrived.
    void SetValue(const TLANObject& device, int index, const std::string& text);
    TValueListModel& Model() { return model_; }

private:
    void Fill();

    TShownDevice shown_;
    TValueListModel model_{"Attribute", "Value"};
    int attributeRows_ = 0;
};

// The definition's state as the attributes list shows it: "$30 C1; C2;" for
// a hub with channels 1 and 2, "82" for any other device.
std::string StateText(int devId, int state);
