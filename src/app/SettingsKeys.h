#pragma once

#include <QLatin1StringView>

#include <array>

// Every value of the settings store, in the order in which the values are
// read and written. They live under organisation "Trevannic", application
// "Posmeran": on Windows HKEY_CURRENT_USER\Software\Trevannic\Posmeran.
namespace SettingsKeys {

inline constexpr QLatin1StringView Organization{"Trevannic"};
inline constexpr QLatin1StringView Application{"Posmeran"};

inline constexpr QLatin1StringView SmtpServer{"SMTP Server"};
inline constexpr QLatin1StringView SmtpPort{"SMTP Port"};
inline constexpr QLatin1StringView SmtpTimeOut{"SMTP TimeOut"};
inline constexpr QLatin1StringView ReplyName{"Reply Name"};
inline constexpr QLatin1StringView ReplyAddress{"Reply Address"};
inline constexpr QLatin1StringView SoundRecChange{"Sound Rec Change"};
inline constexpr QLatin1StringView SoundCompletion{"Sound Completion"};
inline constexpr QLatin1StringView SoundError{"Sound Error"};
inline constexpr QLatin1StringView HintsOn{"Hints On"};
inline constexpr QLatin1StringView Advertise{"Advertise"};
inline constexpr QLatin1StringView MailWrap{"MailWrap"};
inline constexpr QLatin1StringView ReadDialog{"Read Dialog"};
inline constexpr QLatin1StringView DialogLine{"Dialog Line"};
// Beyond the thirteen: where the update check fetches the version file.
inline constexpr QLatin1StringView UpdateUrl{"Update URL"};

enum class Kind { Text, Flag };

struct Entry {
    QLatin1StringView name;
    Kind kind;
    QLatin1StringView defaultText; // Text values
    bool defaultFlag;              // Flag values
};

// Flags are stored as "1" (checked) and "0" (unchecked).
inline constexpr std::array<Entry, 14> All{{
    {SmtpServer, Kind::Text, QLatin1StringView(""), false},
    {SmtpPort, Kind::Text, QLatin1StringView("25"), false},
    {SmtpTimeOut, Kind::Text, QLatin1StringView("60"), false},
    {ReplyName, Kind::Text, QLatin1StringView(""), false},
    {ReplyAddress, Kind::Text, QLatin1StringView(""), false},
    {SoundRecChange, Kind::Flag, {}, false},
    {SoundCompletion, Kind::Flag, {}, true},
    {SoundError, Kind::Flag, {}, true},
    {HintsOn, Kind::Flag, {}, true},
    {Advertise, Kind::Flag, {}, true},
    {MailWrap, Kind::Flag, {}, false},
    {ReadDialog, Kind::Text, QLatin1StringView("0"), false},
    {DialogLine, Kind::Text, QLatin1StringView("N/A"), false},
    {UpdateUrl, Kind::Text, QLatin1StringView(""), false},
}};

// Security and login of the SMTP connection, read and written after the
// thirteen. The password is never among them (desktop keyring).
inline constexpr QLatin1StringView SmtpSecurity{"SMTP Security"};
inline constexpr QLatin1StringView SmtpUser{"SMTP User"};
// OAuth2 sign-in: the provider box, then what it prefills and the user may
// change. The client secret and the tokens are never among them.
inline constexpr QLatin1StringView OAuthProvider{"OAuth Provider"};
inline constexpr QLatin1StringView OAuthClientId{"OAuth Client ID"};
inline constexpr QLatin1StringView OAuthScope{"OAuth Scope"};
inline constexpr QLatin1StringView OAuthAuthUrl{"OAuth Authorization URL"};
inline constexpr QLatin1StringView OAuthTokenUrl{"OAuth Token URL"};
inline constexpr QLatin1StringView OAuthDeviceUrl{"OAuth Device URL"};
// The List-Unsubscribe header every message carries (merge tags allowed).
inline constexpr QLatin1StringView ListUnsubscribe{"List Unsubscribe"};
// The provider's sending limits, in messages; empty or 0: none.
inline constexpr QLatin1StringView PerMinute{"Per Minute"};
inline constexpr QLatin1StringView PerHour{"Per Hour"};
inline constexpr QLatin1StringView PerDay{"Per Day"};
// "True": a run that reaches the day's limit waits for it, then goes on.
inline constexpr QLatin1StringView WaitForLimits{"Wait For Limits"};
// A PEM file of certificate authorities trusted besides the system's.
inline constexpr QLatin1StringView CaFile{"CA File"};
// Read and written after the thirteen, in this order.
inline constexpr std::array<Entry, 14> SmtpAccount{{
    {SmtpSecurity, Kind::Text, QLatin1StringView("None"), false},
    {SmtpUser, Kind::Text, QLatin1StringView(""), false},
    {OAuthProvider, Kind::Text, QLatin1StringView("Google"), false},
    {OAuthClientId, Kind::Text, QLatin1StringView(""), false},
    {OAuthScope, Kind::Text, QLatin1StringView("https://mail.google.com/"), false},
    {OAuthAuthUrl, Kind::Text, QLatin1StringView("https://accounts.google.com/o/oauth2/v2/auth"),
     false},
    {OAuthTokenUrl, Kind::Text, QLatin1StringView("https://oauth2.googleapis.com/token"), false},
    {OAuthDeviceUrl, Kind::Text, QLatin1StringView("https://oauth2.googleapis.com/device/code"),
     false},
    {ListUnsubscribe, Kind::Text, QLatin1StringView(""), false},
    {PerMinute, Kind::Text, QLatin1StringView(""), false},
    {PerHour, Kind::Text, QLatin1StringView(""), false},
    {PerDay, Kind::Text, QLatin1StringView(""), false},
    {WaitForLimits, Kind::Text, QLatin1StringView("False"), false},
    {CaFile, Kind::Text, QLatin1StringView(""), false},
}};

// How the window shows what it shows, read and written after the account.
// "Show Times": each status and error line begins with the time it came.
inline constexpr QLatin1StringView ShowTimes{"Show Times"};
inline constexpr std::array<Entry, 1> View{{
    {ShowTimes, Kind::Flag, {}, false},
}};

// The entry of a value, in any of the lists; null for a name in none.
constexpr const Entry *find(QLatin1StringView name) {
    for (const Entry &e : View)
        if (e.name == name)
            return &e;
    for (const Entry &e : All)
        if (e.name == name)
            return &e;
    for (const Entry &e : SmtpAccount)
        if (e.name == name)
            return &e;
    return nullptr;
}

} // namespace SettingsKeys
