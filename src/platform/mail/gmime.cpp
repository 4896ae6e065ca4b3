#include "platform/mail/gmime.h"

#include <mutex>

namespace pelnar::mail {

void ensureGmimeInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

QByteArray gmimePartBytes(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GmimeRef<GMimeStream> out = GmimeRef<GMimeStream>::adopt(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, out.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
}

} // namespace pelnar::mail
