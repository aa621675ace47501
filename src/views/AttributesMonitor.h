// The attributes list of the connection window: the selected device's
// attributes, then five facts of its definition (type, mode, state, bus
// address, program version); a hub's state names its present channels.
#pragma once

#include "ObjectsList.h"

#include <QStandardItemModel>
#include <string>

class TAttributesMonitor {
public:
    explicit TAttributesMonitor(TObjectsList& objects);
    void Clear();
    void Rebuild();
    // The text of attribute `index` arrived.
    void SetValue(int index, const std::string& text);
    QStandardItemModel& Model() { return model_; }

private:
    TObjectsList& objects_;
    QStandardItemModel model_;
    int attributeRows_ = 0;
};

// The definition's state as the attributes list shows it: "$30 C1; C2;" for
// a hub with channels 1 and 2, "82" for any other device.
std::string StateText(int devId, int state);
