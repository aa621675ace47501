// SPDX-License-Identifier: GPL-3.0-or-later
// What a crafted file may cost: a valid header that announces millions of
// records, followed by megabytes of zeros (each four zero bytes a record
// that holds no value), must cost a small multiple of its bytes, not a
// table's worth of default values per record. Every allocation of this
// program is counted, and one beyond the budget fails as memory running out
// would.
#include "SDB.h"
#include "SdbFormat.h"
#include "StorageFixtures.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <new>

namespace {
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<std::size_t> g_budget{static_cast<std::size_t>(-1)};

void* Allocate(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p) throw std::bad_alloc();
    const std::size_t live = g_live += malloc_usable_size(p);
    if (live > g_budget) {
        g_live -= malloc_usable_size(p);
        std::free(p);
        throw std::bad_alloc();
    }
    std::size_t peak = g_peak;
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void Release(void* p) noexcept {
    if (!p) return;
    g_live -= malloc_usable_size(p);
    std::free(p);
}
} // namespace

void* operator new(std::size_t n) {
    return Allocate(n);
}
void* operator new[](std::size_t n) {
    return Allocate(n);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}

namespace {

// At most this many bytes of objects per byte of file.
constexpr std::size_t kBytesPerFileByte = 16;

// The history's header and fields, a record count of `records`, and four
// zero bytes per record.
Bytes CraftedHistory(std::int32_t records) {
    auto t = CreateTable(
        {"DATE BEGIN", "DATE END", "NAME", "PHONE", "REGION", "ADDRESS", "TIMEZONE", "DevTable"},
        {idfDateTime, idfDateTime, idfString, idfString, idfString, idfString, idfDWord, idfTable});
    TMemoryStream s;
    t->WriteToStream(s, TSavedStamp::Keep);
    Bytes bytes = s.Data();
    std::memcpy(bytes.data() + bytes.size() - 4, &records, 4);
    bytes.resize(bytes.size() + 4 * static_cast<std::size_t>(records), 0);
    return bytes;
}

class Budget {
public:
    explicit Budget(std::size_t bytes) : base_(g_live) {
        g_peak = base_;
        g_budget = base_ + bytes;
    }
    ~Budget() { g_budget = static_cast<std::size_t>(-1); }
    std::size_t Peak() const { return g_peak - base_; }

private:
    std::size_t base_;
};

} // namespace

TEST(Memory, RecordsWithoutValuesCostASmallMultipleOfTheirBytes) {
    fixtures::TempDir dir;
    const std::string path = dir.Path("HistorySession.sdb");
    constexpr std::int32_t kRecords = 10'000'000; // 40 MB of zeros
    fixtures::WriteFileBytes(path, CraftedHistory(kRecords));
    const std::size_t fileSize = 40'000'000;
    {
        TSDBase t;
        Budget budget(kBytesPerFileByte * fileSize);
        ASSERT_NO_THROW(ASSERT_TRUE(t.LoadFromFile(path)));
        EXPECT_EQ(t.RecCount(), kRecords);
        std::printf("read: %.1f bytes per byte of file\n",
                    static_cast<double>(budget.Peak()) / static_cast<double>(fileSize));
        // A listing reads every record's texts and device count.
        int devices = 0;
        for (int i = 0; i < kRecords; ++i) {
            ASSERT_EQ(t.GetText(i, 2), "");
            devices += t.GetRecord(i)->NestedRecordCount(7);
        }
        EXPECT_EQ(devices, 0);
        EXPECT_EQ(t.GetText(0, 7), "Table");
        std::printf("read and listed: %.1f bytes per byte of file\n",
                    static_cast<double>(budget.Peak()) / static_cast<double>(fileSize));
        // The values nobody asked for are still there, at their defaults.
        ASSERT_NE(t.GetValue(kRecords - 1, 7)->Table(), nullptr);
    }
}

TEST(Memory, ValuesLeftOutByARecordAreWrittenAtTheirDefaults) {
    const Bytes bytes = CraftedHistory(2);
    TMemoryStream in(bytes);
    TSDBase t;
    ASSERT_TRUE(t.ReadFromStream(in));
    t.GetRecord(1)->SetText(2, "asked for");
    TMemoryStream out;
    t.WriteToStream(out, TSavedStamp::Keep);
    out.SetPosition(0);
    TSDBase back;
    ASSERT_TRUE(back.ReadFromStream(out));
    ASSERT_EQ(back.RecCount(), 2);
    EXPECT_EQ(back.GetText(1, 2), "asked for");
    EXPECT_EQ(back.GetText(0, 7), "Table");
    EXPECT_EQ(back.GetValue(0, 7)->Table()->RecCount(), 0);
    // Every record is written whole: its value count is the field count.
    std::int32_t firstValueCount = 0;
    std::memcpy(&firstValueCount, out.Data().data() + bytes.size() - 8, 4);
    EXPECT_EQ(firstValueCount, 8);
}
