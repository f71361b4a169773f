#pragma once

#include "utils/json.h"

// One entry of the service's cashier list; values kept as the JSON gives them (null when missing).
struct Cashier
{
    Json profile_id;
    Json user_first_name;
    Json user_last_name;
    Json user_middle_name;
    Json login;

    static Cashier fromJson(const Json &entry)
    {
        auto get = [&](const char *key) {
            if (!entry.is_object())
                return Json();
            const auto it = entry.find(key);
            return it == entry.end() ? Json() : *it;
        };
        return Cashier{get("profile_id"), get("user_first_name"), get("user_last_name"),
                       get("user_middle_name"), get("login")};
    }
};
