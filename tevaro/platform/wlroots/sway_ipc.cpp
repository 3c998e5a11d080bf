// SPDX-License-Identifier: GPL-3.0-or-later
// sway's IPC messages and tree.
#include "sway_ipc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstring>
#include <vector>

namespace tevaro::platform::wlroots {

namespace {

constexpr char MAGIC[] = "i3-ipc";
constexpr int MAGIC_SIZE = 6;
constexpr int HEADER_SIZE = MAGIC_SIZE + 8; // magic, length, type

// The path from node down to the focused node, node first; empty when none below is focused.
bool focus_path(const QJsonObject& node, std::vector<QJsonObject>& path) {
    path.push_back(node);
    if (node.value(QLatin1String("focused")).toBool())
        return true;
    for (const char* key : {"nodes", "floating_nodes"}) {
        const QJsonArray children = node.value(QLatin1String(key)).toArray();
        for (const QJsonValue& child : children) {
            if (focus_path(child.toObject(), path))
                return true;
        }
    }
    path.pop_back();
    return false;
}

QRect rect_of(const QJsonObject& node) {
    const QJsonObject r = node.value(QLatin1String("rect")).toObject();
    return QRect(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
                 r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt());
}

} // namespace

QByteArray sway_message(std::uint32_t type, const QByteArray& payload) {
    QByteArray out(MAGIC, MAGIC_SIZE);
    const std::uint32_t length = static_cast<std::uint32_t>(payload.size());
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out.append(reinterpret_cast<const char*>(&type), sizeof type);
    out.append(payload);
    return out;
}

SwayTake take_sway_message(QByteArray& buffer, SwayMessage& out) {
    const int known = qMin(static_cast<int>(buffer.size()), MAGIC_SIZE);
    if (std::memcmp(buffer.constData(), MAGIC, static_cast<std::size_t>(known)) != 0)
        return SwayTake::Garbage;
    if (buffer.size() < HEADER_SIZE)
        return SwayTake::Incomplete;
    std::uint32_t length = 0;
    std::memcpy(&length, buffer.constData() + MAGIC_SIZE, sizeof length);
    // Read as 64 bits: a length near 2^32 must not wrap around the header's size.
    const qint64 whole = static_cast<qint64>(HEADER_SIZE) + length;
    if (buffer.size() < whole)
        return SwayTake::Incomplete;
    std::memcpy(&out.type, buffer.constData() + MAGIC_SIZE + 4, sizeof out.type);
    out.payload = buffer.mid(HEADER_SIZE, static_cast<int>(length));
    buffer.remove(0, static_cast<int>(whole));
    return SwayTake::Message;
}

bool sway_event_matters(const SwayMessage& event) {
    if (event.type != SWAY_EVENT_WINDOW && event.type != SWAY_EVENT_WORKSPACE)
        return false;
    const QString change = QJsonDocument::fromJson(event.payload)
                               .object()
                               .value(QLatin1String("change"))
                               .toString();
    // Window: "title", "mark" and "urgent" change nothing of focus or full screen; workspace:
    // "rename", "urgent" and "reload" neither.
    static const char* const idle[] = {"title", "mark", "urgent", "rename", "reload"};
    for (const char* name : idle) {
        if (change == QLatin1String(name))
            return false;
    }
    return true;
}

std::optional<QRect> sway_focused_full_screen(const QByteArray& tree) {
    const QJsonDocument doc = QJsonDocument::fromJson(tree);
    if (!doc.isObject() || !doc.object().contains(QLatin1String("nodes")))
        return std::nullopt;
    std::vector<QJsonObject> path;
    if (!focus_path(doc.object(), path))
        return QRect();
    // The focused window, or a container of it, in full screen (1 on its output, 2 over all).
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const QString type = it->value(QLatin1String("type")).toString();
        if (type != QLatin1String("con") && type != QLatin1String("floating_con"))
            break;
        if (it->value(QLatin1String("fullscreen_mode")).toInt() > 0)
            return rect_of(*it);
    }
    return QRect();
}

} // namespace tevaro::platform::wlroots
