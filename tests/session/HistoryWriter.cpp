// SPDX-License-Identifier: GPL-3.0-or-later
// history_writer PATH COUNT [DEVICES]: records COUNT sessions, one save
// each, in the session history at PATH, every session with DEVICES small
// devices. Exit 0 once every session is in the file. The two-writer test
// runs two at once; scripts/soak_history.sh kills it in mid-save.
#include "LANSession.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {
bool ParseCount(const char* text, int& n) {
    const std::string s(text);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && end == s.data() + s.size() && n >= 0;
}
} // namespace

int main(int argc, char** argv) {
    int count = 0;
    int deviceCount = 3;
    if ((argc != 3 && argc != 4) || !ParseCount(argv[2], count) ||
        (argc == 4 && !ParseCount(argv[3], deviceCount))) {
        std::fputs("usage: history_writer PATH COUNT [DEVICES]\n", stderr);
        return 2;
    }
    TObjectsList devices;
    for (int i = 0; i < deviceCount; ++i) {
        TLANObject& d = *devices.AddDevice();
        d.Definition().SetDevID(10 + i);
        d.SetLanAddress(2 + i);
        d.Parameters().AddItem();
        d.Parameters().SetName("Output power " + std::to_string(i));
    }
    try {
        TLANSessionList history(&devices, argv[1]);
        for (int i = 0; i < count; ++i)
            history.AddSession("pid " + std::to_string(::getpid()) + " #" + std::to_string(i),
                               "end", nullptr);
        history.Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "history_writer: %s\n", e.what());
        return 1;
    }
    return 0;
}
