#pragma once

// One libFuzzer target over one entry of entries.h: the input as bytes, an
// abort with the entry's complaint when it finds the result unsound.

#include "entries.h"
#include "platform/mail/gmime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define PELNAR_FUZZ_TARGET(entry)                                                                            \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                                     \
        pelnar::mail::ensureGmimeInitialised();                                                              \
        return 0;                                                                                            \
    }                                                                                                        \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {                      \
        const QString complaint = entry(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));   \
        if (!complaint.isEmpty()) {                                                                          \
            std::fprintf(stderr, "unsound result: %s\n", complaint.toUtf8().constData());                    \
            std::abort();                                                                                    \
        }                                                                                                    \
        return 0;                                                                                            \
    }
