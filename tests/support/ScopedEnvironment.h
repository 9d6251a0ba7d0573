/*
 * Each set saves a variable's prior value, or its absence, before changing it; the destructor
 * replays the saved entries newest first.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavo::test
{

// Sets (or, for nullptr, unsets) environment variables and restores them afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    void set (const char* name, const char* value)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        const char* old = std::getenv (name);
        saved.push_back ({ name, old != nullptr ? std::optional<std::string> (old) : std::nullopt });
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        // Newest first, so one name set twice ends on its first saved value: setting X to a, then
        // b, saves (original, a) and restores a, then original.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->second)
                setenv (it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv (it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

} // namespace kavo::test
