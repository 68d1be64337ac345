/*
 * Gives two process-wide lookups: message texts from the message table singleton, which fall back
 * to the key when it throws, and the base INI configuration, which one std::call_once loads and
 * keeps.
 */
#include "lib/system/config/BaseConfig.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/streams/Stream.h"
#include "lib/system/config/IniFileConfig.h"
#include "lib/system/config/MessageTable.h"
#include "lib/base/paths/Utils.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

LStringW GetMessageText(const LStringW& key)
{
    // Shared by all calls: exchange returns the old value, so only the first failure is logged.
    static std::atomic<bool> logged{false};
    try {
        return LMessageTable::Instance()->GetText(key);
    } catch (const std::exception& e) {
        if (!logged.exchange(true))
            Log(2, u"GetMessageText", LStringW(e.what()));
    }
    // Reached only after a caught exception.
    return key;
}

LIniFileConfig* GetSystemBaseConfig()
{
    static std::once_flag attempted;
    static LIniFileConfig* config = nullptr;
    // The lambda runs once even under concurrent calls; an early return or a caught exception
    // still ends the one attempt.
    std::call_once(attempted, [] {
        const LStringW path = ExtractFilePath(GetApplicationFileName()) + u"/Config/QorvConfig.ini";
        if (!FileExists(path)) {
            Log(2, u"GetSystemBaseConfig", LStringW(u"Not find the specified file:") + path);
            return;
        }
        try {
            // Loading through a stream leaves the configuration without a file name, so it never
            // saves itself.
            LMemoryStream stream(LMemoryStream::kDefaultBlockSize);
            stream.LoadFromFile(path);
            stream.SetPosition(0);
            auto loaded = std::make_unique<LIniFileConfig>();
            loaded->LoadFromStream(stream);
            // Released only after a full load; if LoadFromStream throws, the unique_ptr frees the
            // partial configuration and config stays null.
            config = loaded.release();
        } catch (const std::exception& e) {
            // The one attempt failed: null for the rest of the process.
            Log(2, u"GetSystemBaseConfig", LStringW(e.what()));
        }
    });
    return config;
}
