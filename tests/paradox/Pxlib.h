/*
 * Writes and reads Paradox tables through pxlib, using the same OldRecord values as the builder.
 * PxDocument owns a pxlib handle and gathers the messages pxlib reports in one list shared by all
 * documents. PxlibTableWriter creates a table and its blob file and adds records, while
 * readWithPxlib() turns a finished pair back into records. Both check return codes as they go and
 * then call throwIfReported(), which turns gathered messages into an exception outside the C code.
 */
#pragma once

// Debian's pxlib as a second, independent writer and reader of Paradox tables for the tests.
// pxlib 0.6.8 aborts on a blob file whose size is a multiple of 4 KiB, overflows a stack buffer
// in its graphic reader and strips 8 bytes from pictures there; so it reads every blob as a
// plain blob, and from a copy of the blob file that is one byte longer.

#include "tests/paradox/ParadoxBuilder.h"

extern "C" {
#include <paradox.h>
}

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kordemon::testing {

// Sole owner of the handle. Copying is disabled because two owners would close and free it twice.
class PxDocument {
public:
    PxDocument()
        : m_doc(PX_new2(&PxDocument::onError, nullptr, nullptr, nullptr)) {}
    ~PxDocument() {
        // Closing still uses the handle that PX_delete frees, so the order matters.
        PX_close(m_doc);
        PX_delete(m_doc);
    }
    PxDocument(const PxDocument&) = delete;
    PxDocument& operator=(const PxDocument&) = delete;
    pxdoc_t* get() const { return m_doc; }

    // What pxlib reported, apart from the complaint that the padded copy of a blob file draws.
    // Throwing from here would unwind through C code, so the callers check this list instead.
    static std::vector<std::string>& errors() {
        static std::vector<std::string> reported;
        return reported;
    }

    static void throwIfReported() {
        if (errors().empty())
            return;
        // Copied before the list is cleared, because clearing destroys the string. The list is
        // emptied first so that the next check does not report the same messages again.
        const std::string first = errors().front();
        errors().clear();
        throw std::runtime_error("pxlib: " + first);
    }

private:
    static void onError(pxdoc_t*, int, const char* message, void*) {
        if (!std::strstr(message, "multiple of 4kB"))
            errors().push_back(message);
    }

    pxdoc_t* m_doc;
};

// A null password leaves the table without one.
struct PxlibOptions {
    int codePage = 1251;
    const char* password = nullptr;
};

// Writes the old table's five fields as the old program defined them: ID, Kvex (M1), Level, Dec,
// Pr; one record at a time.
class PxlibTableWriter {
public:
    // The file must be created before its parameters, code page and blob file can be set. If a
    // step throws, m_document is already complete, so its destructor still closes the handle.
    explicit PxlibTableWriter(const std::filesystem::path& table,
                              const PxlibOptions& options = {}) {
        pxdoc_t* px = m_document.get();
        const char* names[] = {"ID", "Kvex", "Level", "Dec", "Pr"};
        const int types[] = {pxfAutoInc, pxfMemoBLOb, pxfShort, pxfGraphic, pxfShort};
        // The memo has a leader of 1 and the graphic none, each plus 10 bytes. The sum, 29, is the
        // record size that put() relies on.
        const int sizes[] = {4, 11, 2, 10, 2};
        // The field list and the names come from the document's own allocator, not from new or a
        // container.
        auto* fields = static_cast<pxfield_t*>(px->malloc(px, 5 * sizeof(pxfield_t), "fields"));
        for (int i = 0; i < 5; ++i) {
            fields[i].px_fname =
                static_cast<char*>(px->malloc(px, std::strlen(names[i]) + 1, "name"));
            std::strcpy(fields[i].px_fname, names[i]);
            fields[i].px_ftype = static_cast<char>(types[i]);
            fields[i].px_flen = sizes[i];
            fields[i].px_fdc = 0;
        }
        if (PX_create_file(px, fields, 5, table.c_str(), pxfFileTypNonIndexDB) < 0)
            throw std::runtime_error("pxlib cannot create " + table.string());
        PX_set_parameter(px, "tablename", "Kvex");
        if (options.password)
            PX_set_parameter(px, "password", options.password);
        PX_set_value(px, "codepage", static_cast<float>(options.codePage));
        std::filesystem::path blobs = table;
        blobs.replace_extension(".MB");
        if (PX_set_blob_file(px, blobs.c_str()) < 0)
            throw std::runtime_error("pxlib cannot create " + blobs.string());
        PxDocument::throwIfReported();
    }

    // The fields lie at offsets 0, 4, 15, 17 and 27, following the sizes set in the constructor; a
    // change there must be repeated here. Absent and empty values leave their zeros, which read
    // back as null.
    void put(const OldRecord& task) {
        pxdoc_t* px = m_document.get();
        char record[29] = {};
        if (task.id)
            PX_put_data_long(px, record, 4, *task.id);
        if (task.text && !task.text->empty())
            PX_put_data_blob(px, record + 4, 11, const_cast<char*>(task.text->data()),
                             static_cast<int>(task.text->size()));
        // The value must fit in 16 bits, as the cast would otherwise change it.
        if (task.level)
            PX_put_data_short(px, record + 15, 2, static_cast<short>(*task.level));
        if (task.picture && !task.picture->empty())
            PX_put_data_blob(px, record + 17, 10, const_cast<char*>(task.picture->data()),
                             static_cast<int>(task.picture->size()));
        if (task.subjectCode)
            PX_put_data_short(px, record + 27, 2, static_cast<short>(*task.subjectCode));
        if (PX_put_record(px, record) < 0)
            throw std::runtime_error("pxlib cannot write a record");
        PxDocument::throwIfReported();
    }

private:
    PxDocument m_document;
};

// The writer is destroyed on return, which closes the table, so it can be read as soon as this
// function is done.
inline void writeWithPxlib(const std::filesystem::path& table, const std::vector<OldRecord>& tasks,
                           const PxlibOptions& options = {}) {
    PxlibTableWriter writer(table, options);
    for (const OldRecord& task : tasks)
        writer.put(task);
}

namespace pxlib_reading {

// The field type picks the 2-byte or the 4-byte reader. Only a result above 0 means a value was
// present; null and failure both come back as empty.
inline std::optional<std::int32_t> integerAt(pxdoc_t* px, char* data, const pxfield_t& field) {
    if (field.px_ftype == pxfShort) {
        short value = 0;
        if (PX_get_data_short(px, data, field.px_flen, &value) > 0)
            return value;
        return std::nullopt;
    }
    long value = 0;
    if (PX_get_data_long(px, data, field.px_flen, &value) > 0)
        return static_cast<std::int32_t>(value);
    return std::nullopt;
}

inline std::optional<std::string> blobAt(pxdoc_t* px, char* data, const pxfield_t& field) {
    int modification = 0;
    int size = 0;
    char* value = nullptr;
    if (PX_get_data_blob(px, data, field.px_flen, &modification, &size, &value) <= 0 || !value)
        return std::nullopt;
    // Built from the size and not from a terminator, because pictures contain zero bytes. The
    // buffer belongs to pxlib and is given back once copied.
    std::string bytes(value, static_cast<std::size_t>(size));
    px->free(px, value);
    return bytes;
}

} // namespace pxlib_reading

// The records as pxlib reads them, in its own order.
inline std::vector<OldRecord> readWithPxlib(const std::filesystem::path& table,
                                            const std::filesystem::path& blobs,
                                            const std::filesystem::path& scratch) {
    // Works on a copy so that the blob file under test keeps its size; a copy of 8192 bytes grows
    // to 8193.
    std::filesystem::copy_file(blobs, scratch, std::filesystem::copy_options::overwrite_existing);
    if (std::filesystem::file_size(scratch) % 4096 == 0)
        std::filesystem::resize_file(scratch, std::filesystem::file_size(scratch) + 1);
    PxDocument document;
    pxdoc_t* px = document.get();
    if (PX_open_file(px, table.c_str()) < 0 || PX_set_blob_file(px, scratch.c_str()) < 0)
        throw std::runtime_error("pxlib cannot open " + table.string());
    const pxfield_t* fields = PX_get_fields(px);
    const int fieldCount = px->px_head->px_numfields;
    std::vector<char> record(static_cast<std::size_t>(px->px_head->px_recordsize));
    std::vector<OldRecord> tasks;
    for (int r = 0; r < PX_get_num_records(px); ++r) {
        if (!PX_get_record(px, r, record.data()))
            throw std::runtime_error("pxlib cannot read record " + std::to_string(r));
        OldRecord task;
        // Fields follow one another without gaps, so the offset must advance past every field,
        // also one whose name is not wanted. Names must match exactly here, letter case included.
        int offset = 0;
        for (int f = 0; f < fieldCount; ++f) {
            const pxfield_t& field = fields[f];
            char* data = record.data() + offset;
            const std::string name = field.px_fname;
            if (name == "ID")
                task.id = pxlib_reading::integerAt(px, data, field);
            else if (name == "Level")
                task.level = pxlib_reading::integerAt(px, data, field);
            else if (name == "Pr")
                task.subjectCode = pxlib_reading::integerAt(px, data, field);
            else if (name == "Kvex")
                task.text = pxlib_reading::blobAt(px, data, field);
            else if (name == "Dec")
                task.picture = pxlib_reading::blobAt(px, data, field);
            offset += field.px_flen;
        }
        tasks.push_back(task);
    }
    // Checked once after all records, so a message about any of them discards the whole result.
    PxDocument::throwIfReported();
    return tasks;
}

} // namespace kordemon::testing
