#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace kavu {

class AppState;

// What a sign-in attempt came to: signed in, or the message to show.
struct SignInResult {
    bool signedIn = false;
    QString error;
};

// Checks the username and password and, on success, sets the sign-in state.
// The username is trimmed and lower-cased; the password is taken as typed.
// Never throws: every failure becomes the message the screen shows.
QCoro::Task<SignInResult> handleLogin(AppState& state, QString username, QString password);

}  // namespace kavu
