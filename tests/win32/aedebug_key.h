// AeDebugKeyScope: makes the just-in-time debugger key present or absent for one test and puts
// back what was there before (the key and its values), whatever the test does in between.
// The key is machine-wide state: tests that use it share the ctest resource lock "aedebug".
#ifndef QD_TESTS_WIN32_AEDEBUG_KEY_H
#define QD_TESTS_WIN32_AEDEBUG_KEY_H

#include <windows.h>

#include <string>
#include <vector>

namespace qdtest {

constexpr char kAeDebugKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug";

class AeDebugKeyScope {
public:
    explicit AeDebugKeyScope(bool present) {
        existed_ = Save();
        Set(present);
    }
    ~AeDebugKeyScope() {
        Set(false);
        if (existed_) {
            Restore();
        }
    }
    AeDebugKeyScope(const AeDebugKeyScope&) = delete;
    AeDebugKeyScope& operator=(const AeDebugKeyScope&) = delete;

    // Creates or deletes the key (without values when it is created).
    static bool Set(bool present) {
        if (!present) {
            LONG rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAeDebugKey);
            return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
        }
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAeDebugKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }

private:
    struct Value {
        std::string name;
        DWORD type;
        std::vector<BYTE> data;
    };

    bool Save() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAeDebugKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        for (DWORD index = 0;; ++index) {
            char name[256];
            DWORD nameSize = sizeof name;
            BYTE data[4096];
            DWORD dataSize = sizeof data;
            DWORD type = 0;
            if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize) !=
                ERROR_SUCCESS) {
                break;
            }
            values_.push_back(
                {std::string(name, nameSize), type, std::vector<BYTE>(data, data + dataSize)});
        }
        RegCloseKey(key);
        return true;
    }

    void Restore() const {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAeDebugKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) != ERROR_SUCCESS) {
            return;
        }
        for (const Value& value : values_) {
            RegSetValueExA(key, value.name.c_str(), 0, value.type, value.data.data(),
                           static_cast<DWORD>(value.data.size()));
        }
        RegCloseKey(key);
    }

    bool existed_ = false;
    std::vector<Value> values_;
};

}  // namespace qdtest

#endif
