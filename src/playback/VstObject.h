#pragma once

#include "playback/Vst3Interfaces.h"

#include <atomic>
#include <memory>

// Reference counting shared by the objects the host hands to a plug-in:
// answers for its own interface and for FUnknown, counts atomically from 1
// and deletes itself when the last reference is released.
template <class Interface> class VstObject : public Interface {
public:
    vst3::tresult queryInterface(const vst3::TUID& id, void** obj) override {
        if (id == Interface::iid || id == vst3::FUnknown::iid) {
            *obj = static_cast<Interface*>(this);
            addRef();
            return vst3::kResultOk;
        }
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return ++references; }
    vst3::uint32 release() override {
        const vst3::uint32 left = --references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    VstObject() = default;
    virtual ~VstObject() = default;

private:
    std::atomic<vst3::uint32> references{1};
};

// Holds one reference and gives it back when it goes out of scope.
struct VstReleaser {
    void operator()(vst3::FUnknown* object) const {
        if (object)
            object->release();
    }
};
template <class T> using VstRef = std::unique_ptr<T, VstReleaser>;
