#pragma once

#include "net/Smtp.h"

#include <QString>
#include <QStringList>

// The Config page's security box: its choices, as the settings store them
// (by text), and what each asks of the SMTP client.
namespace SmtpAccount {

inline const QStringList SecurityChoices = {QStringLiteral("None"), QStringLiteral("STARTTLS"),
                                            QStringLiteral("SSL/TLS"),
                                            QStringLiteral("OAuth2 sign-in")};
inline constexpr int OAuth2Choice = 3;

// OAuth2 sign-in is for providers that take it over encrypted connections
// only: implicit TLS on its port 465, STARTTLS elsewhere.
inline TmsSecurity securityFor(int choice, const QString &port) {
    const bool implicitPort = port.trimmed() == QLatin1String("465");
    return choice == 2                              ? TmsSecurity::Ssl
           : choice == OAuth2Choice && implicitPort ? TmsSecurity::Ssl
           : choice >= 1                            ? TmsSecurity::StartTls
                                                    : TmsSecurity::None;
}

} // namespace SmtpAccount
