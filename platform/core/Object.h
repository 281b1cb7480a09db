#pragma once
// The root of every component, window, control and timer: what an event names as its sender, so
// a handler tells its senders apart by comparing pointers (Sender == Label1) or asks for a kind.

namespace platform {

class TObject {
public:
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;

protected:
    TObject() = default;
};

} // namespace platform
