// SPDX-License-Identifier: GPL-3.0-or-later
#include "SdbFormat.h"

#include "Utils.h"

#include <algorithm>
#include <cstring>

namespace sdbformat {

// Copies four bytes in the machine's order, which the header's static_assert pins to
// little-endian; memcpy reads them even where the position is not aligned. Need throws Truncated
// before any byte is touched.
std::int32_t Reader::Int32() {
    Need(4, "a 32-bit count");
    std::int32_t v;
    std::memcpy(&v, data_ + pos_, 4);
    pos_ += 4;
    return v;
}

// The same as Int32 for eight bytes. The error text names a date because the header's doubles,
// Created and Saved, are the only doubles this format reads.
double Reader::Double() {
    Need(8, "a date");
    double v;
    std::memcpy(&v, data_ + pos_, 8);
    pos_ += 8;
    return v;
}

// The offset is cast to int64 only for ESDBError, and it is absolute within the Reader's range.
void Reader::Fail(ESDBError::Kind kind, const std::string& reason, std::size_t at) const {
    throw ESDBError(kind, reason, static_cast<std::int64_t>(at));
}

// The reported offset is where the short item begins, not the end of the data.
void Reader::FailShort(const char* what) const {
    throw ESDBError(ESDBError::Kind::Truncated, std::string("the data ends inside ") + what,
                    static_cast<std::int64_t>(pos_));
}

// The mirror of Reader::Int32: four native, little-endian bytes.
void Writer::Int32(std::int32_t v) {
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    Raw(b, 4);
}

void Writer::Double(double v) {
    std::uint8_t b[8];
    std::memcpy(b, &v, 8);
    Raw(b, 8);
}

// A longer text is cut without an error: a 300-byte name writes length 255 and its first 255
// bytes, so it reads back shorter.
void Writer::Text(std::string_view text) {
    const std::size_t len = std::min(text.size(), kMaxShortText);
    Byte(static_cast<std::uint8_t>(len));
    Raw(reinterpret_cast<const std::uint8_t*>(text.data()), len);
}

// A slice of at least kBufferSize/4 (65536 bytes), such as a remembered nested table, skips the
// buffer. Flushing first keeps the bytes already buffered ahead of it in the sink.
void Writer::Raw(const std::uint8_t* data, std::size_t n) {
    if (n >= kBufferSize / 4) {
        Flush();
        sink_.Put(data, n);
        return;
    }
    // Smaller writes flush only when they would overflow, so the buffer never grows past
    // kBufferSize.
    if (buf_.size() + n > kBufferSize) Flush();
    buf_.insert(buf_.end(), data, data + n);
}

void Writer::Flush() {
    if (buf_.empty()) return;
    sink_.Put(buf_.data(), buf_.size());
    buf_.clear();
}

// The probe checks the top signature without moving r, so the failure is reported at offset 0 with
// a top-level message. SkipTable would otherwise call it a nested table's signature. Empty data
// fails in the probe as Truncated.
void CheckTableBytes(const std::uint8_t* data, std::size_t size) {
    Reader r(data, size, 0);
    {
        Reader probe(data, size, 0);
        if (probe.TextView() != kSignature)
            probe.Fail(ESDBError::Kind::Corrupt, "the signature is not SSDB.", 0);
    }
    TSdbFormat::WalkState state;
    TSdbFormat::SkipTable(r, 0, state);
    // An example: with size 1000 and a table ending at 990, the error reads "10 bytes follow the
    // end of the table" at offset 990.
    if (r.Pos() != size)
        r.Fail(ESDBError::Kind::Corrupt,
               std::to_string(size - r.Pos()) + " bytes follow the end of the table", r.Pos());
}

} // namespace sdbformat

using sdbformat::Reader;
using sdbformat::Writer;
using Kind = ESDBError::Kind;

// The field is read in exactly the order WriteField writes it. Items is cleared first so that
// reading into a used field does not append to its old choices.
void TSdbFormat::ReadField(TField& f, Reader& r) {
    f.Items.clear();
    f.Name = r.Text();
    f.Caption = r.Text();
    f.FieldType = FieldTypeFromName(r.TextView());
    // This text is either the list marker or already the kind name.
    std::string_view next = r.TextView();
    // The marker counts only for an idfList field. For any other type, the same text is taken as
    // the kind name. A negative count reads no choices.
    if (next == sdbformat::kListMarker && f.FieldType == idfList) {
        const std::int32_t n = r.Int32();
        // Each choice takes at least its length byte, so the count cannot
        // make us allocate more than the data holds.
        for (std::int32_t i = 0; i < n; ++i)
            f.Items.push_back(r.Text());
        next = r.TextView();
    }
    f.FieldKind = FieldKindFromName(next);
    f.ReservedText1 = r.Text();
    f.ReservedText2 = r.Text();
    f.ReservedText3 = r.Text();
    f.DefaultValue = r.Text();
    f.ReservedByte = r.Byte();
}

// A list field always gets the marker and count, even with no choices, because ReadField expects
// the marker right after the type of an idfList field.
void TSdbFormat::WriteField(const TField& f, Writer& w) {
    w.Text(f.Name);
    w.Text(f.Caption);
    w.Text(FieldTypeName(f.FieldType));
    if (f.FieldType == idfList) {
        w.Text(sdbformat::kListMarker);
        w.Int32(static_cast<std::int32_t>(f.Items.size()));
        for (const auto& item : f.Items)
            w.Text(item);
    }
    w.Text(FieldKindName(f.FieldKind));
    w.Text(f.ReservedText1);
    w.Text(f.ReservedText2);
    w.Text(f.ReservedText3);
    w.Text(f.DefaultValue);
    w.Byte(f.ReservedByte);
}

// Each field comes from fields.Add() in stream order. A zero or negative count leaves the list
// empty.
void TSdbFormat::ReadFields(TFields& fields, Reader& r) {
    fields.Clear();
    const std::int32_t n = r.Int32();
    for (std::int32_t i = 0; i < n; ++i)
        ReadField(*fields.Add(), r);
}

void TSdbFormat::WriteFields(const TFields& fields, Writer& w) {
    w.Int32(fields.Count());
    for (int i = 0; i < fields.Count(); ++i)
        WriteField(*fields.Get(i), w);
}

// A value without a field, or of a non-table field, is only its text. Any nested table or
// remembered bytes it held are dropped.
void TSdbFormat::ReadValue(TValue& v, Reader& r, int depth) {
    const TField* field = v.Field();
    if (!field || field->FieldType != idfTable) {
        v.text_ = r.Text();
        v.table_.reset();
        v.raw_.reset();
        return;
    }
    v.text_ = r.Text();
    if (!v.table_ && !v.raw_) return;
    // When the Reader owns its buffer, the nested table is only walked for its length and name,
    // and it is kept as a slice of that buffer. Depth+1 is stored so that a later Materialize
    // still counts nesting from the top.
    if (r.Keep()) {
        const std::size_t start = r.Pos();
        WalkState state;
        std::string name = SkipTable(r, depth + 1, state);
        auto raw = std::make_unique<TRawTable>();
        raw->buffer = r.Keep();
        raw->offset = start;
        raw->size = r.Pos() - start;
        raw->depth = depth + 1;
        v.raw_ = std::move(raw);
        v.table_.reset();
        v.text_ = std::move(name);
    } else {
        if (!v.table_) {
            v.raw_.reset();
            v.table_ = std::make_unique<TSDBase>(&v);
        }
        ReadTable(*v.table_, r, depth + 1);
        v.text_ = v.table_->TableName;
    }
}

void TSdbFormat::WriteValue(TValue& v, Writer& w, TSavedStamp stamp, double stampTime) {
    const TField* field = v.Field();
    if (!field || field->FieldType != idfTable) {
        w.Text(v.text_);
        return;
    }
    if (v.table_) {
        // The text before a nested table is set to that table's name, so the two always agree in
        // the output.
        v.text_ = v.table_->TableName;
        w.Text(v.text_);
        WriteTable(*v.table_, w, stamp);
    } else if (v.raw_) {
        // Never looked into, so never changed: the bytes as they were read.
        w.Text(v.text_);
        w.Raw(v.raw_->buffer->data() + v.raw_->offset, v.raw_->size);
    } else {
        // A table value without a nested table (its field got the table type
        // after the record existed). Its text alone would make every reader
        // take the following bytes for a nested table, so an empty one is
        // written in its place.
        w.Text(v.text_);
        TSDBase empty;
        empty.TableName = v.text_;
        empty.Created = empty.Saved = stampTime;
        WriteTable(empty, w, TSavedStamp::Keep);
    }
}

// The count's own offset is kept so the error points at the count, not past it. For example,
// record 3 with 7 values for 5 fields fails there. A negative count passes and reads no values.
std::int32_t TSdbFormat::ReadValueCount(Reader& r, std::int32_t record, int fields) {
    const std::size_t countAt = r.Pos();
    const std::int32_t valueCount = r.Int32();
    if (valueCount > fields)
        r.Fail(Kind::Corrupt,
               "record " + std::to_string(record) + " holds " + std::to_string(valueCount) +
                   " values for " + std::to_string(fields) + " fields",
               countAt);
    return valueCount;
}

// The depth is checked before anything is read. For example, depth 65 exceeds kMaxDepth (64) and
// throws Corrupt.
bool TSdbFormat::ReadTable(TSDBase& t, Reader& r, int depth) {
    if (depth > sdbformat::kMaxDepth)
        r.Fail(Kind::Corrupt, "tables nest deeper than " + std::to_string(sdbformat::kMaxDepth),
               r.Pos());
    // The table is cleared before the signature is checked, so a false return still leaves it
    // empty.
    t.Clear();
    const std::size_t signatureAt = r.Pos();
    if (r.TextView() != sdbformat::kSignature) {
        // Only at the top is a wrong signature a plain false. The Reader has already moved past
        // that text.
        if (depth == 0) return false;
        r.Fail(Kind::Corrupt, "a nested table's signature is not SSDB.", signatureAt);
    }
    // The header goes into locals and reaches the table only after every record has been read.
    std::string backupName = r.Text();
    std::string tableName = r.Text();
    std::string description = r.Text();
    const std::int32_t saveCount = r.Int32();
    const std::int32_t localeId = r.Int32();
    const double created = r.Double();
    const double saved = r.Double();

    ReadFields(t.Fields(), r);
    const int fieldCount = t.Fields().Count();
    t.Records().NextNumber = r.Int32();
    const std::int32_t recordCount = r.Int32();
    // Every record gets a blank entry, even one with no values. ReadValueCount guarantees that
    // valueCount is never more than fieldCount.
    for (std::int32_t i = 0; i < recordCount; ++i) {
        const std::int32_t valueCount = ReadValueCount(r, i, fieldCount);
        TRecord* rec = t.Records().AppendBlank();
        for (std::int32_t j = 0; j < valueCount; ++j)
            ReadValue(*rec->Values(j), r, depth);
    }

    t.BackupName = std::move(backupName);
    t.TableName = std::move(tableName);
    t.Description = std::move(description);
    t.SaveCount = saveCount;
    t.LocaleID = localeId;
    t.Created = created;
    t.Saved = saved;
    t.Modified = false;
    return true;
}

// The header and Modified are saved first. On any exception the table is cleared, they are put
// back and the exception is rethrown.
bool TSdbFormat::ReadWhole(TSDBase& t, Reader& r, bool toTheEnd) {
    const std::string backupName = t.BackupName, tableName = t.TableName,
                      description = t.Description;
    const std::int32_t saveCount = t.SaveCount, localeId = t.LocaleID;
    const double created = t.Created, saved = t.Saved;
    const bool modified = t.Modified;
    try {
        const bool read = ReadTable(t, r, 0);
        // Trailing bytes matter only when the table was actually read and toTheEnd is asked for.
        if (read && toTheEnd && r.Pos() != r.Size())
            r.Fail(Kind::Corrupt,
                   std::to_string(r.Size() - r.Pos()) + " bytes follow the end of the table",
                   r.Pos());
        return read;
    } catch (...) {
        t.Clear();
        t.BackupName = backupName;
        t.TableName = tableName;
        t.Description = description;
        t.SaveCount = saveCount;
        t.LocaleID = localeId;
        t.Created = created;
        t.Saved = saved;
        t.Modified = modified;
        throw;
    }
}

void TSdbFormat::WriteTable(TSDBase& t, Writer& w, TSavedStamp stamp) {
    if (stamp == TSavedStamp::Now) t.Saved = DateTimeNow();
    w.Text(sdbformat::kSignature);
    w.Text(t.BackupName);
    w.Text(t.TableName);
    w.Text(t.Description);
    w.Int32(t.SaveCount);
    w.Int32(t.LocaleID);
    w.Double(t.Created);
    w.Double(t.Saved);
    WriteFields(t.Fields(), w);
    const int fieldCount = t.Fields().Count();
    w.Int32(t.Records().NextNumber);
    w.Int32(t.Records().Count());
    for (const auto& rec : t.Records().items_)
        WriteRecord(*rec, fieldCount, w, stamp, t.Saved);
    // Modified is cleared once the table's bytes are handed to the Writer, which may still hold
    // them in its buffer until Flush.
    t.Modified = false;
}

void TSdbFormat::WriteRecord(TRecord& rec, int fieldCount, Writer& w, TSavedStamp stamp,
                             double stampTime) {
    // Values beyond the field count are not written. For example, a record with 7 values under 5
    // fields writes 5.
    const int valueCount = std::min(rec.Count(), fieldCount);
    w.Int32(valueCount);
    for (int j = 0; j < valueCount; ++j) {
        if (j < rec.Filled()) {
            WriteValue(*rec.values_[static_cast<std::size_t>(j)], w, stamp, stampTime);
            continue;
        }
        // A default nobody asked for is written without keeping it.
        TValue value(&rec, j);
        WriteValue(value, w, stamp, stampTime);
    }
}

// It checks what ReadTable checks, but any wrong signature throws. It skips the backup name and
// description, keeps the name, and skips the 24 header bytes of two Int32 and two Double values.
std::string TSdbFormat::SkipTable(Reader& r, int depth, WalkState& state) {
    if (depth > sdbformat::kMaxDepth)
        r.Fail(Kind::Corrupt, "tables nest deeper than " + std::to_string(sdbformat::kMaxDepth),
               r.Pos());
    const std::size_t signatureAt = r.Pos();
    if (r.TextView() != sdbformat::kSignature)
        r.Fail(Kind::Corrupt, "a nested table's signature is not SSDB.", signatureAt);
    r.SkipText();
    std::string name = r.Text();
    r.SkipText();
    r.Skip(4 + 4 + 8 + 8, "the table header");

    // Each depth has its own memo, indexed by at most kMaxDepth after the check above, within the
    // kMaxDepth+2 memos.
    WalkMemo& memo = state.memos[static_cast<std::size_t>(depth)];
    const std::int32_t fieldCount = r.Int32();
    // On a hit, the field list is byte-identical to the last one seen at this depth and is skipped
    // in one step. Left() is checked first so memcmp stays inside the data.
    if (memo.count == fieldCount && memo.fields && r.Left() >= memo.length &&
        std::memcmp(r.Here(), memo.fields, memo.length) == 0) {
        r.Skip(memo.length, "the fields");
    } else {
        // The memo is marked unmatched while it is rebuilt, so a throw from SkipField leaves no
        // half-filled flags that could match later.
        memo.count = -1;
        memo.fields = r.Here();
        memo.isTable.clear();
        const std::size_t start = r.Pos();
        for (std::int32_t i = 0; i < fieldCount; ++i)
            memo.isTable.push_back(SkipField(r) ? 1 : 0);
        memo.length = r.Pos() - start;
        memo.count = fieldCount;
    }
    // Deeper walks use deeper memos, so this table's flags stay put.
    const std::int32_t fields = std::max<std::int32_t>(fieldCount, 0);
    const std::uint8_t* isTable = memo.isTable.data();
    const bool anyTable =
        std::find(memo.isTable.begin(), memo.isTable.end(), 1) != memo.isTable.end();
    r.Skip(4, "the next record number");
    const std::int32_t recordCount = r.Int32();
    for (std::int32_t i = 0; i < recordCount; ++i) {
        const std::int32_t valueCount = ReadValueCount(r, i, fields);
        // Without table fields, every value is just one text.
        if (!anyTable) {
            for (std::int32_t j = 0; j < valueCount; ++j)
                r.SkipText();
            continue;
        }
        for (std::int32_t j = 0; j < valueCount; ++j) {
            r.SkipText();
            // A table-typed value is its text followed directly by the nested table's bytes.
            if (isTable[j]) SkipTable(r, depth + 1, state);
        }
    }
    return name;
}

// This is ReadField's order, with the types compared by their names.
bool TSdbFormat::SkipField(Reader& r) {
    r.SkipText();
    r.SkipText();
    const std::string_view type = r.TextView();
    const bool isList = type == FieldTypeName(idfList);
    const bool isTable = type == FieldTypeName(idfTable);
    // The text read here is consumed either way. After a list marker come the count, the choices
    // and then the kind text; otherwise that text was the kind.
    if (r.TextView() == sdbformat::kListMarker && isList) {
        const std::int32_t n = r.Int32();
        for (std::int32_t k = 0; k < n; ++k)
            r.SkipText();
        r.SkipText();
    }
    // Three reserved texts and the default value.
    for (int k = 0; k < 4; ++k)
        r.SkipText();
    r.Skip(1, "a field's reserved byte");
    return isTable;
}

int TSdbFormat::RawRecordCount(const TRawTable& raw) {
    // The bytes were walked whole when they were read, so this cannot fail.
    Reader r(raw.buffer->data(), raw.offset + raw.size, raw.offset);
    // Signature, backup name, table name and description.
    for (int k = 0; k < 4; ++k)
        r.SkipText();
    r.Skip(4 + 4 + 8 + 8, "the table header");
    const std::int32_t fieldCount = r.Int32();
    for (std::int32_t i = 0; i < fieldCount; ++i)
        SkipField(r);
    r.Skip(4, "the next record number");
    const std::int32_t recordCount = r.Int32();
    // A table without fields counts as empty, and a negative record count as 0.
    return fieldCount <= 0 ? 0 : std::max(recordCount, 0);
}

void TSdbFormat::Materialize(TValue& v) {
    if (!v.raw_) return;
    const TRawTable& raw = *v.raw_;
    auto table = std::make_unique<TSDBase>(&v);
    // Passing the buffer as keep means tables nested inside are again remembered as bytes, not
    // built. If ReadTable throws, v keeps its raw bytes, because table is still local.
    Reader r(raw.buffer->data(), raw.offset + raw.size, raw.offset, raw.buffer);
    ReadTable(*table, r, raw.depth);
    v.table_ = std::move(table);
    v.raw_.reset();
}

// ---- The classes' stream forms, at a stream's position

void TField::WriteToStream(TMemoryStream& stream) const {
    WriteInStream(stream, [&](Writer& w) { TSdbFormat::WriteField(*this, w); });
}

void TField::ReadFromStream(TMemoryStream& stream) {
    sdbformat::ReadInStream(stream, [&](Reader& r) { TSdbFormat::ReadField(*this, r); });
}

void TFields::WriteToStream(TMemoryStream& stream) const {
    WriteInStream(stream, [&](Writer& w) { TSdbFormat::WriteFields(*this, w); });
}

void TFields::ReadFromStream(TMemoryStream& stream) {
    sdbformat::ReadInStream(stream, [&](Reader& r) { TSdbFormat::ReadFields(*this, r); });
}

void TValue::WriteToStream(TMemoryStream& stream) {
    WriteInStream(stream, [&](Writer& w) {
        // Writing a single value stamps any nested table with the current time.
        TSdbFormat::WriteValue(*this, w, TSavedStamp::Now, DateTimeNow());
    });
}

void TValue::ReadFromStream(TMemoryStream& stream) {
    // This Reader keeps no buffer, so nested tables are built in full.
    sdbformat::ReadInStream(stream, [&](Reader& r) { TSdbFormat::ReadValue(*this, r, 0); });
}

void TSDBase::WriteToStream(TMemoryStream& stream, TSavedStamp stamp) {
    WriteInStream(stream, [&](Writer& w) { TSdbFormat::WriteTable(*this, w, stamp); });
}

bool TSDBase::ReadFromStream(TMemoryStream& stream) {
    // toTheEnd is false: the stream may hold more bytes after the table.
    return sdbformat::ReadInStream(
        stream, [&](Reader& r) { return TSdbFormat::ReadWhole(*this, r, false); });
}

Bytes RecordBytes(TSDBase& table, int record) {
    TMemoryStream stream;
    if (TRecord* rec = table.GetRecord(record))
        WriteInStream(stream, [&](Writer& w) {
            TSdbFormat::WriteRecord(*rec, table.FieldCount(), w, TSavedStamp::Keep, table.Saved);
        });
    return std::move(stream.Data());
}
