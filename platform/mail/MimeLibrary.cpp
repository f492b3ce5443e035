// The GMime functions the composer calls, each forwarding to the library opened at its first
// use. The program does not link GMime, whose signing and encryption libraries would otherwise
// load at every start, so these definitions are the ones its calls reach; the library's own
// functions are looked up in its handle alone. Without the library the composer refuses to start
// (mimeLibraryError), so no call here goes on with what a missing function answered.
#include "platform/mail/MimeLibrary.h"

#include "platform/system/LazyLibrary.h"

#include <gmime/gmime.h>

namespace {

// The soname of the ABI that gmime.h describes.
constinit platform::LazyLibrary libgmime("libgmime-3.0.so.0");

} // namespace

QString platform::mimeLibraryError() {
    return libgmime.missing();
}

extern "C" {

GMimeDataWrapper* g_mime_data_wrapper_new_with_stream(GMimeStream* stream,
                                                      GMimeContentEncoding encoding) {
    static auto* const f = libgmime.function<decltype(g_mime_data_wrapper_new_with_stream)>(
        "g_mime_data_wrapper_new_with_stream");
    return f ? f(stream, encoding) : nullptr;
}

GMimeFormatOptions* g_mime_format_options_clone(GMimeFormatOptions* options) {
    static auto* const f =
        libgmime.function<decltype(g_mime_format_options_clone)>("g_mime_format_options_clone");
    return f ? f(options) : nullptr;
}

void g_mime_format_options_free(GMimeFormatOptions* options) {
    static auto* const f =
        libgmime.function<decltype(g_mime_format_options_free)>("g_mime_format_options_free");
    if (f)
        f(options);
}

void g_mime_format_options_set_newline_format(GMimeFormatOptions* options,
                                              GMimeNewLineFormat newline) {
    static auto* const f = libgmime.function<decltype(g_mime_format_options_set_newline_format)>(
        "g_mime_format_options_set_newline_format");
    if (f)
        f(options, newline);
}

GMimeHeader* g_mime_header_list_get_header(GMimeHeaderList* headers, const char* name) {
    static auto* const f =
        libgmime.function<decltype(g_mime_header_list_get_header)>("g_mime_header_list_get_header");
    return f ? f(headers, name) : nullptr;
}

void g_mime_header_set_raw_value(GMimeHeader* header, const char* raw_value) {
    static auto* const f =
        libgmime.function<decltype(g_mime_header_set_raw_value)>("g_mime_header_set_raw_value");
    if (f)
        f(header, raw_value);
}

void g_mime_init(void) {
    static auto* const f = libgmime.function<decltype(g_mime_init)>("g_mime_init");
    if (f)
        f();
}

GMimeObject* g_mime_message_get_mime_part(GMimeMessage* message) {
    static auto* const f =
        libgmime.function<decltype(g_mime_message_get_mime_part)>("g_mime_message_get_mime_part");
    return f ? f(message) : nullptr;
}

GMimeMessage* g_mime_message_new(gboolean pretty_headers) {
    static auto* const f = libgmime.function<decltype(g_mime_message_new)>("g_mime_message_new");
    return f ? f(pretty_headers) : nullptr;
}

void g_mime_message_set_date(GMimeMessage* message, GDateTime* date) {
    static auto* const f =
        libgmime.function<decltype(g_mime_message_set_date)>("g_mime_message_set_date");
    if (f)
        f(message, date);
}

void g_mime_message_set_message_id(GMimeMessage* message, const char* message_id) {
    static auto* const f =
        libgmime.function<decltype(g_mime_message_set_message_id)>("g_mime_message_set_message_id");
    if (f)
        f(message, message_id);
}

void g_mime_message_set_mime_part(GMimeMessage* message, GMimeObject* mime_part) {
    static auto* const f =
        libgmime.function<decltype(g_mime_message_set_mime_part)>("g_mime_message_set_mime_part");
    if (f)
        f(message, mime_part);
}

void g_mime_multipart_add(GMimeMultipart* multipart, GMimeObject* part) {
    static auto* const f =
        libgmime.function<decltype(g_mime_multipart_add)>("g_mime_multipart_add");
    if (f)
        f(multipart, part);
}

const char* g_mime_multipart_get_boundary(GMimeMultipart* multipart) {
    static auto* const f =
        libgmime.function<decltype(g_mime_multipart_get_boundary)>("g_mime_multipart_get_boundary");
    return f ? f(multipart) : nullptr;
}

GMimeMultipart* g_mime_multipart_new_with_subtype(const char* subtype) {
    static auto* const f = libgmime.function<decltype(g_mime_multipart_new_with_subtype)>(
        "g_mime_multipart_new_with_subtype");
    return f ? f(subtype) : nullptr;
}

void g_mime_multipart_set_boundary(GMimeMultipart* multipart, const char* boundary) {
    static auto* const f =
        libgmime.function<decltype(g_mime_multipart_set_boundary)>("g_mime_multipart_set_boundary");
    if (f)
        f(multipart, boundary);
}

void g_mime_object_append_header(GMimeObject* object, const char* header, const char* value,
                                 const char* charset) {
    static auto* const f =
        libgmime.function<decltype(g_mime_object_append_header)>("g_mime_object_append_header");
    if (f)
        f(object, header, value, charset);
}

GMimeHeaderList* g_mime_object_get_header_list(GMimeObject* object) {
    static auto* const f =
        libgmime.function<decltype(g_mime_object_get_header_list)>("g_mime_object_get_header_list");
    return f ? f(object) : nullptr;
}

char* g_mime_object_get_headers(GMimeObject* object, GMimeFormatOptions* options) {
    static auto* const f =
        libgmime.function<decltype(g_mime_object_get_headers)>("g_mime_object_get_headers");
    return f ? f(object, options) : nullptr;
}

void g_mime_object_set_header(GMimeObject* object, const char* header, const char* value,
                              const char* charset) {
    static auto* const f =
        libgmime.function<decltype(g_mime_object_set_header)>("g_mime_object_set_header");
    if (f)
        f(object, header, value, charset);
}

ssize_t g_mime_object_write_to_stream(GMimeObject* object, GMimeFormatOptions* options,
                                      GMimeStream* stream) {
    static auto* const f =
        libgmime.function<decltype(g_mime_object_write_to_stream)>("g_mime_object_write_to_stream");
    return f ? f(object, options, stream) : -1;
}

GMimePart* g_mime_part_new_with_type(const char* type, const char* subtype) {
    static auto* const f =
        libgmime.function<decltype(g_mime_part_new_with_type)>("g_mime_part_new_with_type");
    return f ? f(type, subtype) : nullptr;
}

void g_mime_part_set_content(GMimePart* mime_part, GMimeDataWrapper* content) {
    static auto* const f =
        libgmime.function<decltype(g_mime_part_set_content)>("g_mime_part_set_content");
    if (f)
        f(mime_part, content);
}

void g_mime_part_set_content_encoding(GMimePart* mime_part, GMimeContentEncoding encoding) {
    static auto* const f = libgmime.function<decltype(g_mime_part_set_content_encoding)>(
        "g_mime_part_set_content_encoding");
    if (f)
        f(mime_part, encoding);
}

GByteArray* g_mime_stream_mem_get_byte_array(GMimeStreamMem* mem) {
    static auto* const f = libgmime.function<decltype(g_mime_stream_mem_get_byte_array)>(
        "g_mime_stream_mem_get_byte_array");
    return f ? f(mem) : nullptr;
}

GMimeStream* g_mime_stream_mem_new(void) {
    static auto* const f =
        libgmime.function<decltype(g_mime_stream_mem_new)>("g_mime_stream_mem_new");
    return f ? f() : nullptr;
}

GMimeStream* g_mime_stream_mem_new_with_buffer(const char* buffer, size_t len) {
    static auto* const f = libgmime.function<decltype(g_mime_stream_mem_new_with_buffer)>(
        "g_mime_stream_mem_new_with_buffer");
    return f ? f(buffer, len) : nullptr;
}

GMimeTextPart* g_mime_text_part_new_with_subtype(const char* subtype) {
    static auto* const f = libgmime.function<decltype(g_mime_text_part_new_with_subtype)>(
        "g_mime_text_part_new_with_subtype");
    return f ? f(subtype) : nullptr;
}

void g_mime_text_part_set_charset(GMimeTextPart* mime_part, const char* charset) {
    static auto* const f =
        libgmime.function<decltype(g_mime_text_part_set_charset)>("g_mime_text_part_set_charset");
    if (f)
        f(mime_part, charset);
}

GType g_mime_multipart_get_type(void) {
    static auto* const f =
        libgmime.function<decltype(g_mime_multipart_get_type)>("g_mime_multipart_get_type");
    return f ? f() : 0;
}

GType g_mime_stream_mem_get_type(void) {
    static auto* const f =
        libgmime.function<decltype(g_mime_stream_mem_get_type)>("g_mime_stream_mem_get_type");
    return f ? f() : 0;
}

} // extern "C"
