// SPDX-License-Identifier: GPL-3.0-or-later
// The /metrics text: label values escaped and made UTF-8, and a rendered
// fleet read back line by line into the series it was rendered from.
#include "Metrics.h"

#include "SampleFleet.h"

#include <QStringDecoder>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace {

// Backslash, double quote and newline are escaped. Tab, CR and NUL pass through. Each byte that is
// not part of valid UTF-8 becomes U+FFFD (EF BF BD): C4 followed by 'r' gives one, the overlong C0
// AF gives two, the surrogate ED A0 80 gives three, F4 90 80 80 gives four, and the cut E2 82
// gives two.
TEST(Metrics, LabelValuesAreEscapedAndValidUtf8) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"a\nb", "a\\nb"},
        {"\\n", "\\\\n"},
        {"tab\tand\rcr", "tab\tand\rcr"},
        {"°C Температура 🌡", "°C Температура 🌡"},
        // A code page's byte, stray continuation bytes, an overlong slash,
        // a surrogate, beyond U+10FFFF, and a sequence cut short at the end.
        {"\xC4ra", "\xEF\xBF\xBDra"},
        {"\x80\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"ok\xE2\x82", "ok\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("nul\0x", 5), std::string("nul\0x", 5)},
    };
    for (const auto& c : cases) {
        std::string out;
        // AppendLabelValue appends. Starting from an empty string makes out hold just the escaped
        // value.
        AppendLabelValue(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// One sample line read back: NAME{LABELS} VALUE with the label values
// unescaped.
struct TSample {
    // The metric name is the text before the first brace.
    std::string name;
    std::map<std::string, std::string> labels;
    std::string value;
};

bool ParseSample(const std::string& line, TSample& s) {
    const std::size_t brace = line.find('{');
    if (brace == std::string::npos) return false;
    s.name = line.substr(0, brace);
    std::size_t i = brace + 1;
    while (i < line.size() && line[i] != '}') {
        const std::size_t eq = line.find("=\"", i);
        if (eq == std::string::npos) return false;
        const std::string key = line.substr(i, eq - i);
        std::string value;
        for (i = eq + 2; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] != '\\') {
                value += line[i];
                continue;
            }
            // A backslash as the last character has nothing to escape, so the line is rejected.
            if (++i == line.size()) return false;
            if (line[i] == 'n')
                value += '\n';
            else if (line[i] == '\\' || line[i] == '"')
                value += line[i];
            else
                return false;
        }
        // Reaching the end here means the closing quote is missing. A false from emplace means the
        // key was already seen.
        if (i == line.size() || !s.labels.emplace(key, value).second) return false;
        ++i;
        // The comma is optional, so a comma just before the closing brace is accepted.
        if (i < line.size() && line[i] == ',') ++i;
    }
    // i must be on the closing brace, followed by a space and at least one character of value. The
    // size check also rejects a line that ended inside the labels.
    if (i + 2 > line.size() || line[i + 1] != ' ') return false;
    s.value = line.substr(i + 2);
    return !s.value.empty();
}

struct TExposition {
    // The samples are kept in text order, so the tests can pick them by position, such as the
    // first value or the second site.
    std::vector<TSample> samples;
    // The TYPE text is stored per family name, such as gauge, counter or histogram.
    std::map<std::string, std::string> types;
    std::vector<std::string> faults;
};

// Reads the text as a scraper does and notes what breaks the format: a
// family without HELP and TYPE before its samples, or split in two.
TExposition Read(const std::string& text) {
    // family is the family opened by the last HELP. done holds the families already closed, so a
    // family that opens again after another one is reported.
    TExposition e;
    std::istringstream in(text);
    std::string line, family;
    std::set<std::string> done, helped;
    // The _bucket, _sum and _count suffixes are folded into the base name only when the base was
    // typed histogram. A counter whose own name ends in _count keeps its name.
    const auto familyOf = [&e](const std::string& name) {
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            const std::string s = suffix;
            if (name.size() > s.size() && name.ends_with(s)) {
                const std::string base = name.substr(0, name.size() - s.size());
                if (e.types.count(base) && e.types.at(base) == "histogram") return base;
            }
        }
        return name;
    };
    while (std::getline(in, line)) {
        if (line.starts_with("# HELP ")) {
            // The name runs from after "# HELP " (7 characters) to the next space.
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            if (!family.empty()) done.insert(family);
            if (done.count(name)) e.faults.push_back("family again: " + name);
            family = name;
            helped.insert(name);
        } else if (line.starts_with("# TYPE ")) {
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            // A TYPE line counts only right after the HELP of the same family.
            if (name != family) e.faults.push_back("TYPE without HELP: " + name);
            e.types[name] = line.substr(line.find(' ', 7) + 1);
        } else {
            TSample s;
            if (!ParseSample(line, s)) {
                e.faults.push_back("not a sample: " + line);
                continue;
            }
            // The sample must belong to the family opened last, and that family must already have
            // its TYPE.
            if (familyOf(s.name) != family || !e.types.count(family))
                e.faults.push_back("outside its family: " + line);
            e.samples.push_back(std::move(s));
        }
    }
    return e;
}

// The pointers lead into e.samples, so they stay valid only while e is alive and unchanged.
std::vector<const TSample*> Named(const TExposition& e, const std::string& name) {
    std::vector<const TSample*> out;
    for (const TSample& s : e.samples)
        if (s.name == name) out.push_back(&s);
    return out;
}

TEST(Metrics, AFleetReadsBackAsTheSeriesItWasRenderedFrom) {
    const TServiceSnapshot fleet = SampleFleet(3, 25);
    const std::string text = RenderMetrics(fleet);
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8(QByteArrayView(text.data(), qsizetype(text.size()))));
    EXPECT_FALSE(utf8.hasError());

    const TExposition e = Read(text);
    // The message is streamed only when the check fails, so front() is read only when faults is
    // not empty.
    EXPECT_TRUE(e.faults.empty()) << e.faults.front();
    for (const char* gauge :
         {"tvsupervisor_site_up", "tvsupervisor_site_last_contact_timestamp_seconds",
          "tvsupervisor_alarms", "tvsupervisor_device_state", "tvsupervisor_parameter_value",
          "tvsupervisor_parameter_low_limit", "tvsupervisor_parameter_high_limit",
          "tvsupervisor_parameter_alarm"})
        EXPECT_EQ(e.types.count(gauge) ? e.types.at(gauge) : "", "gauge") << gauge;
    EXPECT_EQ(e.types.at("tvsupervisor_line_errors_total"), "counter");
    EXPECT_EQ(e.types.at("tvsupervisor_scan_duration_seconds"), "histogram");

    // Every parameter of the devices found, once, with its labels as given
    // (the device's code page byte made U+FFFD) and its value as a float.
    const auto values = Named(e, "tvsupervisor_parameter_value");
    // Only the two reached sites add parameter values.
    ASSERT_EQ(values.size(), 50u) << "the unreached site has no devices";
    const TSample& first = *values.front();
    EXPECT_EQ(first.labels.at("site"), "Mont \"Blanc\" \\ Nord");
    EXPECT_EQ(first.labels.at("device"), "Exciter \"A\"\nrack \\2 \xEF\xBF\xBDra");
    EXPECT_EQ(first.labels.at("address"), "2");
    EXPECT_EQ(first.labels.at("parameter"), "Температура 🌡");
    EXPECT_EQ(first.labels.at("unit"), "°C");
    EXPECT_EQ(first.value, "-12.5");
    // Each series is a set of labels. A set the same size as the list shows that no two values
    // share all their labels.
    std::set<std::map<std::string, std::string>> distinct;
    for (const TSample* s : values)
        distinct.insert(s->labels);
    EXPECT_EQ(distinct.size(), values.size());
    const TSample& behindHub = *values[24];
    EXPECT_EQ(behindHub.labels.at("address"), "20") << "the hub channel in the high nibble";
    EXPECT_EQ(behindHub.labels.at("index"), "4");
    EXPECT_EQ(behindHub.value, "274.5");
    EXPECT_EQ(Named(e, "tvsupervisor_parameter_high_limit")[0]->value, "300.25");
    int alarms = 0;
    // Each alarm sample is 0 or 1, and a sample counts when its value is exactly "1".
    for (const TSample* s : Named(e, "tvsupervisor_parameter_alarm"))
        alarms += s->value == "1";
    EXPECT_EQ(alarms, 2);

    // The unreached site: down, no last contact, its counters still there.
    const auto up = Named(e, "tvsupervisor_site_up");
    ASSERT_EQ(up.size(), 3u);
    EXPECT_EQ(up[2]->labels.at("site"), "site-2");
    EXPECT_EQ(up[2]->value, "0");
    // The unreached site has no last-contact sample, so index [1] is the second reached site.
    EXPECT_EQ(Named(e, "tvsupervisor_site_last_contact_timestamp_seconds").size(), 2u);
    EXPECT_EQ(Named(e, "tvsupervisor_site_last_contact_timestamp_seconds")[1]->value,
              "1765640001.25");

    // Every state and priority for every site, the zeros too.
    std::map<std::string, std::set<std::string>> alarmSeries;
    for (const TSample* s : Named(e, "tvsupervisor_alarms"))
        alarmSeries[s->labels.at("site")].insert(s->labels.at("state") + "/" +
                                                 s->labels.at("priority"));
    ASSERT_EQ(alarmSeries.size(), 3u);
    // Each site has twelve state and priority pairs, counting the series whose value is zero.
    for (const auto& [site, series] : alarmSeries)
        EXPECT_EQ(series.size(), 12u) << site;
    // Nine line-error counters per site, for each of the three sites.
    EXPECT_EQ(Named(e, "tvsupervisor_line_errors_total").size(), 3u * 9);

    // The histogram: cumulative buckets ending in +Inf at the count.
    std::vector<std::pair<std::string, std::string>> buckets;
    // For site-1 the counts are cumulative. One scan is at most 0.05, two more fall between 0.5
    // and 1, one between 1 and 2.5, and one above 30. That makes +Inf equal to the count of 5.
    for (const TSample* s : Named(e, "tvsupervisor_scan_duration_seconds_bucket"))
        if (s->labels.at("site") == "site-1") buckets.push_back({s->labels.at("le"), s->value});
    const std::vector<std::pair<std::string, std::string>> expected{
        {"0.05", "1"}, {"0.1", "1"}, {"0.25", "1"}, {"0.5", "1"}, {"1", "3"},   {"2.5", "4"},
        {"5", "4"},    {"10", "4"},  {"20", "4"},   {"30", "4"},  {"+Inf", "5"}};
    EXPECT_EQ(buckets, expected);
    // The _count and _sum samples come one per site in site order, so index [1] is site-1.
    EXPECT_EQ(Named(e, "tvsupervisor_scan_duration_seconds_count")[1]->value, "5");
    EXPECT_EQ(Named(e, "tvsupervisor_scan_duration_seconds_sum")[1]->value, "48.34");
}

} // namespace
