#pragma once

// GLib uses "signals" as a member name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
#include <QByteArray>
#include <utility>

namespace pelnar::mail {

// Starts GMime once per process (thread-safe).
void ensureGmimeInitialised();

// Owns one reference to a GObject. adopt() takes over a reference the caller
// already holds (what *_new and construct functions return); borrow() takes a
// new one (what getters return), so the handle never frees what it does not own.
template <class T> class GmimeRef {
  public:
    GmimeRef() = default;
    static GmimeRef adopt(T* p) { return GmimeRef(p); }
    static GmimeRef borrow(T* p) {
        if (p)
            g_object_ref(p);
        return GmimeRef(p);
    }
    ~GmimeRef() { reset(); }
    GmimeRef(GmimeRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GmimeRef& operator=(GmimeRef&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    GmimeRef(const GmimeRef&) = delete;
    GmimeRef& operator=(const GmimeRef&) = delete;

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_)
            g_object_unref(p_);
        p_ = nullptr;
    }

  private:
    explicit GmimeRef(T* p) : p_(p) {}
    T* p_ = nullptr;
};

// The decoded content of a leaf part (transfer encoding undone), as bytes.
QByteArray gmimePartBytes(GMimePart* part);

} // namespace pelnar::mail
