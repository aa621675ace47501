// SPDX-License-Identifier: GPL-3.0-or-later
#include "Reports.h"

#include "AnsiText.h"
#include "DeviceTreeOrder.h"
#include "DeviceTypes.h"
#include "ModelText.h"
#include "ObjectsList.h"

#include <QString>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>

namespace {

const TFontSpec kDetail{8, false, false};
const TFontSpec kCaption{8, true, false};
const TFontSpec kHeading{12, true, true};
const TFontSpec kBoldItalic{10, true, true};
const TFontSpec kBold{10, true, false};
const TFontSpec kPlain{10, false, false};

// A stored 8-bit text, in the program's code page, as a printed label's
// UTF-8; control characters, which a page cannot show, become blanks.
std::string Printed(const std::string& bytes) {
    // FromAnsi turns the code-page bytes into Unicode; characters of category Other_Control, such
    // as a tab or a newline in a stored name, become blanks.
    QString text = FromAnsi(bytes);
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    return text.toStdString();
}

// right aligns the text to the right edge of its grid column.
TLabel At(int column, std::string text, TFontSpec font = kDetail, bool right = false) {
    return TLabel{std::move(text), font, column, right};
}

TLabel Flow(std::string text, TFontSpec font) {
    return TLabel{std::move(text), font};
}

std::string AttributeValue(const TLANObject& device, int row) {
    const auto& attributes = device.Attributes();
    // A missing attribute row prints as empty text.
    return attributes.IsItem(row) ? attributes.RowAt(row).value : std::string();
}

// A decimal number with a point; nothing for any other text.
std::optional<double> DecimalNumber(const std::string& text) {
    if (text.empty()) return {};
    // Only digits, point and signs pass, so "1e3" is refused here; strtod must then consume the
    // whole text, which refuses "1-2" and a lone ".".
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+'))
            return {};
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return {};
    return v;
}

class TSessionReport : public TReportForm {
public:
    TSessionReport(std::string date, std::string site, const TObjectsList& devices)
        : date_(Printed(date)), site_(Printed(site)) {
        // With no devices the type, name, serial and version stay empty; the form has no detail
        // lines either way, everything is in its title.
        if (devices.Count() == 0) return;
        const TLANObject& d = *devices.GetDevice(0);
        // Only the first device of the list supplies type, name, serial number and version.
        type_ = d.Title();
        name_ = Printed(AttributeValue(d, 0));
        serial_ = Printed(AttributeValue(d, 1));
        version_ = Printed(d.Definition().Row().programVersion);
    }

    TBand PageHeader() const override {
        TBand b;
        b.lines.push_back({Flow("Orv Report", kHeading)});
        b.spaceAfter = 12;
        return b;
    }

    TBand Title() const override {
        TBand b;
        b.lines.push_back({Flow("Session", kBold), Flow(date_, kPlain)});
        b.lines.push_back({Flow("Object", kBold), Flow(site_, kPlain)});
        b.lines.push_back({At(0, "Type", kBold), At(1, "Name", kBold),
                           At(2, "Serial Number", kBold), At(3, "ProgramVersion", kBold)});
        // The values sit in the same columns as their captions above, so each pair shares one
        // measured column width.
        b.lines.push_back({At(0, type_, kPlain), At(1, name_, kPlain), At(2, serial_, kPlain),
                           At(3, version_, kPlain)});
        return b;
    }

private:
    std::string date_, site_, type_, name_, serial_, version_;
};

class TDeviceListReport : public TReportForm {
public:
    explicit TDeviceListReport(const TLANObject& device)
        : object_(Printed(AttributeValue(device, 2))) {
        // The device itself is the first line, followed by each of its direct children in list
        // order.
        lines_.push_back(Line(device));
        const TObjectsList& children = device.Children();
        for (int i = 0; i < children.Count(); ++i)
            lines_.push_back(Line(*children.GetDevice(i)));
    }

    TBand Title() const override {
        TBand b;
        b.lines.push_back({Flow("Devices List", kBoldItalic)});
        b.lines.push_back({Flow("Object", kBold), Flow(object_, kPlain)});
        b.lines.push_back({At(0, "N", kCaption, true), At(1, "Type", kCaption),
                           At(2, "Name", kCaption), At(3, "Serial Number", kCaption),
                           At(4, "ProgramVersion", kCaption)});
        b.spaceAfter = 2;
        return b;
    }

    void BeforePrint() override {
        // Both counters are reset because the engine runs the detail sequence twice; without it
        // the second pass would print nothing.
        counter_ = 0;
        running_ = 1;
    }

    bool NextDetail(TBand& detail) override {
        if (counter_ >= lines_.size()) return false;
        const auto& l = lines_[counter_];
        detail.lines.push_back({At(0, std::to_string(running_), kDetail, true), At(1, l[0]),
                                At(2, l[1]), At(3, l[2]), At(4, l[3])});
        ++running_;
        ++counter_;
        return true;
    }

private:
    static std::vector<std::string> Line(const TLANObject& d) {
        const TDefinitionRow def = d.Definition().Row();
        std::string type = d.Title();
        // The kind is the low byte of devId; for devices that keep the site clock the upper nibble
        // of the LAN address is appended, so 0x35 adds " 3" after the title.
        const int kind = def.devId & 0xFF;
        if (DeviceType::KeepsSiteClock(kind))
            type += " " + std::to_string((def.lanAddress >> 4) & 0x0F);
        // Name from attribute 0, serial number from attribute 1, program version from the
        // definition.
        return {type, Printed(AttributeValue(d, 0)), Printed(AttributeValue(d, 1)),
                Printed(def.programVersion)};
    }

    std::string object_;
    std::vector<std::vector<std::string>> lines_;
    std::size_t counter_ = 0;
    int running_ = 1;
};

class TParameterListReport : public TReportForm {
public:
    explicit TParameterListReport(const TLANObject& device)
        : type_(device.Title()), name_(Printed(device.Attributes().GetDeviceName())) {
        const auto& params = device.Parameters();
        // The count comes from the device's definition, not from the parameters received so far.
        const int announced = device.Definition().Row().paramCount;
        for (int i = 0; i < announced; ++i) {
            // An announced parameter that never arrived prints its number
            // with empty columns rather than being dropped.
            if (!params.IsItem(i)) {
                // Column 0 is the out-of-range mark, column 1 the one-based parameter number.
                rows_.push_back({"", std::to_string(i + 1), "", "", "", "", "", ""});
                continue;
            }
            const TParameterRow r = params.RowAt(i);
            // Value and limits use the parameter's own format, each first taken as an unsigned
            // 32-bit value.
            const std::string value = FormatValue(r.format, static_cast<std::uint32_t>(r.value));
            const std::string min = FormatValue(r.format, static_cast<std::uint32_t>(r.min));
            const std::string max = FormatValue(r.format, static_cast<std::uint32_t>(r.max));
            rows_.push_back({ParameterMark(value, min, max), std::to_string(i + 1), Printed(r.name),
                             Printed(r.dim), value, min, max, std::to_string(r.threshold)});
        }
    }

    TBand Title() const override {
        TBand b;
        b.lines.push_back({Flow(type_, kBoldItalic), Flow(name_, kBoldItalic)});
        b.lines.push_back({Flow("Parameters List", kBoldItalic)});
        // Column 0, the mark, has no caption.
        b.lines.push_back({At(1, "N", kCaption, true), At(2, "Name", kCaption),
                           At(3, "Dim.", kCaption), At(4, "Value", kCaption, true),
                           At(5, "Min.", kCaption, true), At(6, "Max", kCaption, true),
                           At(7, "Threshold", kCaption, true)});
        b.spaceAfter = 2;
        return b;
    }

    void BeforePrint() override { counter_ = 0; }

    bool NextDetail(TBand& detail) override {
        if (counter_ >= rows_.size()) return false;
        const auto& r = rows_[counter_++];
        // The number and the value to threshold columns are right-aligned like their captions.
        detail.lines.push_back({At(0, r[0]), At(1, r[1], kDetail, true), At(2, r[2]), At(3, r[3]),
                                At(4, r[4], kDetail, true), At(5, r[5], kDetail, true),
                                At(6, r[6], kDetail, true), At(7, r[7], kDetail, true)});
        return true;
    }

private:
    std::string type_, name_;
    std::vector<std::vector<std::string>> rows_;
    std::size_t counter_ = 0;
};

class THistoryReport : public TReportForm {
public:
    explicit THistoryReport(std::vector<THistoryListRow> rows) {
        for (THistoryListRow& r : rows)
            for (std::string* t :
                 {&r.n, &r.date, &r.device, &r.parameter, &r.value, &r.dim, &r.state, &r.devState})
                *t = Printed(*t);
        rows_ = std::move(rows);
    }

    TBand Title() const override {
        TBand b;
        b.lines.push_back({Flow("History List", kHeading)});
        b.lines.push_back({At(0, "N", kCaption, true), At(1, "Date", kCaption),
                           At(2, "Device", kCaption), At(3, "Parameter", kCaption),
                           At(4, "Value", kCaption), At(5, "State", kCaption)});
        b.spaceAfter = 2;
        return b;
    }

    void BeforePrint() override { counter_ = 0; }

    bool NextDetail(TBand& detail) override {
        // BeforePrint sets counter_ to zero and each call hands out the next row until all are
        // used.
        if (counter_ >= rows_.size()) return false;
        const THistoryListRow& r = rows_[counter_++];
        detail.lines.push_back({At(0, r.n, kDetail, true), At(1, r.date), At(2, r.device),
                                At(3, r.parameter), At(4, r.value + " " + r.dim), At(5, r.state)});
        return true;
    }

private:
    std::vector<THistoryListRow> rows_;
    std::size_t counter_ = 0;
};

} // namespace

std::string ParameterMark(const std::string& value, const std::string& min,
                          const std::string& max) {
    const auto v = DecimalNumber(value), lo = DecimalNumber(min), hi = DecimalNumber(max);
    // Anything other than a plain decimal number in any of the three gives no mark. Example: value
    // "12.5" with limits "0" and "10" gives ">"; "5" with "10" and "20" gives "<".
    if (!v || !lo || !hi) return {};
    if (*v < *lo) return "<";
    if (*v > *hi) return ">";
    return {};
}

std::unique_ptr<TReportForm> MakeSessionReport(const std::string& dateBegin,
                                               const std::string& siteName,
                                               const TObjectsList& devices) {
    return std::make_unique<TSessionReport>(dateBegin, siteName, devices);
}

std::unique_ptr<TReportForm> MakeDeviceListReport(const TLANObject& device) {
    return std::make_unique<TDeviceListReport>(device);
}

std::unique_ptr<TReportForm> MakeParameterListReport(const TLANObject& device) {
    return std::make_unique<TParameterListReport>(device);
}

std::unique_ptr<TReportForm> MakeHistoryReport(std::vector<THistoryListRow> rows) {
    return std::make_unique<THistoryReport>(std::move(rows));
}

TReportDocument ConnectionDocument(const std::string& dateBegin, const std::string& siteName,
                                   const TObjectsList& devices,
                                   std::vector<THistoryListRow> history,
                                   const std::string& printDate) {
    TReportDocument doc;
    doc.printDate = printDate;
    // The session details come first, then the history list, which starts on a page of its own.
    doc.Add(MakeSessionReport(dateBegin, siteName, devices));
    doc.Add(MakeHistoryReport(std::move(history)));
    return doc;
}

TReportDocument OfflineDocument(const std::string& dateBegin, const std::string& siteName,
                                const TObjectsList& devices, const std::string& printDate) {
    TReportDocument doc;
    doc.printDate = printDate;
    doc.Add(MakeSessionReport(dateBegin, siteName, devices));
    // Every device where the tree shows it, read from top to bottom.
    for (const TLANObject* d : DeviceTreeOrder(DeviceTreeNodes(devices))) {
        const TDefinitionRow def = d->Definition().Row();
        // Hubs get neither a device list nor a parameter list.
        if (DeviceType::IsHub(def.devId)) continue;
        // Every device's serial number and program version are printed,
        // not only those of the first device and of devices with children.
        doc.Add(MakeDeviceListReport(*d));
        // A device that announces no parameters gets only its device list.
        if (def.paramCount != 0) doc.Add(MakeParameterListReport(*d));
    }
    return doc;
}

std::string PrintDateTimeText() {
    return LocalDateTimeText();
}
