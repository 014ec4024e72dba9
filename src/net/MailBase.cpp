/*
 * Connect opens and then logs in; Disconnect logs out and then closes, each only when needed.
 */
#include "MailBase.h"

TmsMailBase::TmsMailBase(QObject *owner) : TagSocket(owner) {}

void TmsMailBase::Connect() {
    if (Connected())
        return;
    Open();
    Login();
}

void TmsMailBase::Disconnect() {
    if (!Connected())
        return;
    Logout();
    Close();
}
