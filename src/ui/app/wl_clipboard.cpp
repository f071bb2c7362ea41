// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/wl_clipboard.hpp"

#include <openssl/crypto.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace kalvor::wl_clipboard {

namespace {

constexpr int PROGRAM_TIMEOUT_MS = 2000;

// Runs the program with the arguments, its standard output into `output` when given; its exit
// status, or nullopt when it is missing, could not start, timed out or crashed.
std::optional<int> run(const QString& name, const QStringList& arguments, QByteArray* output = nullptr) {
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) return std::nullopt;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!output) process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(PROGRAM_TIMEOUT_MS)) return std::nullopt;
    const bool finished = process.waitForFinished(PROGRAM_TIMEOUT_MS);
    if (output) *output = process.readAllStandardOutput();
    if (!finished) {
        process.kill();
        process.waitForFinished(PROGRAM_TIMEOUT_MS);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return process.exitCode();
}

}  // namespace

bool is_wayland_session() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool can_clear() { return !QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty(); }

std::optional<QString> read(bool primary) {
    QStringList arguments{QStringLiteral("--no-newline"), QStringLiteral("--type"), QStringLiteral("text")};
    if (primary) arguments.prepend(QStringLiteral("--primary"));
    QByteArray output;
    const auto status = run(QStringLiteral("wl-paste"), arguments, &output);
    // wl-paste ends with 1 when nothing (or nothing textual) is copied: nothing to clear then.
    std::optional<QString> text;
    if (status == 0)
        text = QString::fromUtf8(output);
    else if (status)
        text = QString();
    if (!output.isEmpty()) OPENSSL_cleanse(output.data(), static_cast<std::size_t>(output.size()));
    return text;
}

bool clear(bool primary) {
    QStringList arguments{QStringLiteral("--clear")};
    if (primary) arguments.prepend(QStringLiteral("--primary"));
    return run(QStringLiteral("wl-copy"), arguments) == 0;
}

}  // namespace kalvor::wl_clipboard
