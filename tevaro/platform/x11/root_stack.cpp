// SPDX-License-Identifier: GPL-3.0-or-later
// The root's stacking order from the server's events.
#include "root_stack.h"

#include <algorithm>

namespace tevaro::platform::x11 {

RootStack::RootStack(XId client_mask, QSize root, Ask ask)
    : client_mask_(client_mask), root_(root), ask_(std::move(ask)) {}

void RootStack::reset(const std::vector<XId>& bottom_to_top) {
    stack_.clear();
    for (XId id : bottom_to_top) {
        Entry entry;
        entry.id = id;
        stack_.push_back(entry);
    }
    in_step_ = true;
}

std::vector<RootStack::Entry>::iterator RootStack::find(XId window) {
    return std::find_if(stack_.begin(), stack_.end(),
                        [window](const Entry& e) { return e.id == window; });
}

void RootStack::created(XId window, bool override_redirect, const QRect& rect) {
    if (find(window) != stack_.end()) {
        in_step_ = false;
        return;
    }
    // A new window goes on top of its siblings, unmapped; only its class is not told.
    Entry entry;
    entry.id = window;
    entry.mapped = false;
    entry.override_redirect = override_redirect;
    entry.rect = rect;
    entry.placed = true;
    stack_.push_back(entry);
}

void RootStack::destroyed(XId window) {
    auto it = find(window);
    if (it == stack_.end()) {
        in_step_ = false;
        return;
    }
    stack_.erase(it);
}

void RootStack::mapped(XId window, bool override_redirect) {
    auto it = find(window);
    if (it == stack_.end()) {
        in_step_ = false;
        return;
    }
    it->mapped = true;
    it->override_redirect = override_redirect;
}

void RootStack::unmapped(XId window) {
    auto it = find(window);
    if (it == stack_.end()) {
        in_step_ = false;
        return;
    }
    it->mapped = false;
}

void RootStack::configured(XId window, XId above, bool override_redirect, const QRect& rect) {
    auto it = find(window);
    if (it == stack_.end()) {
        in_step_ = false;
        return;
    }
    Entry entry = *it;
    entry.override_redirect = override_redirect;
    entry.rect = rect;
    entry.placed = true;
    stack_.erase(it);
    if (above == 0) {
        stack_.insert(stack_.begin(), entry);
        return;
    }
    auto sibling = find(above);
    if (sibling == stack_.end()) {
        // Put back on top for now; the tree is read again.
        stack_.push_back(entry);
        in_step_ = false;
        return;
    }
    stack_.insert(sibling + 1, entry);
}

void RootStack::circulated(XId window, bool to_top) {
    auto it = find(window);
    if (it == stack_.end()) {
        in_step_ = false;
        return;
    }
    Entry entry = *it;
    stack_.erase(it);
    stack_.insert(to_top ? stack_.end() : stack_.begin(), entry);
}

void RootStack::reparented(XId window, bool onto_root, bool override_redirect, const QRect& rect) {
    if (onto_root) {
        created(window, override_redirect, rect);
        return;
    }
    destroyed(window);
}

void RootStack::learn(Entry& entry) {
    const std::optional<Attributes> a = ask_ ? ask_(entry.id) : std::nullopt;
    if (!a) {
        // Gone meanwhile: its destruction is on its way and takes it off the list.
        entry.mapped = false;
        entry.input_output = false;
        return;
    }
    // Only what no event told: what one did is as new as the answer, or newer.
    if (!entry.mapped)
        entry.mapped = a->mapped;
    entry.input_output = a->input_output;
    if (!entry.placed) {
        entry.override_redirect = a->override_redirect;
        entry.rect = a->rect;
        entry.placed = true;
    }
}

bool RootStack::covers(Entry& entry, XId own_client) {
    // The server's own windows (the compositing manager's overlay, the screen saver's) lie
    // above every client's by the protocol's design; no raise passes them.
    const XId client = entry.id & client_mask_;
    if (client == 0 || client == own_client)
        return false;
    if (entry.mapped == false)
        return false;
    if (!entry.mapped || !entry.input_output)
        learn(entry);
    if (!*entry.mapped || !*entry.input_output)
        return false;
    // An override-redirect window over the whole root is a screen saver's or a screen
    // lock's, on top by purpose.
    if (entry.override_redirect && entry.rect.contains(QRect(QPoint(0, 0), root_)))
        return false;
    return true;
}

std::vector<XId> RootStack::covered(const std::vector<XId>& own) {
    std::vector<XId> result;
    const auto is_own = [&own](XId id) {
        return std::find(own.begin(), own.end(), id) != own.end();
    };
    for (auto it = stack_.begin(); it != stack_.end(); ++it) {
        if (!is_own(it->id))
            continue;
        if (!it->mapped)
            learn(*it);
        if (!*it->mapped)
            continue;
        for (auto above = it + 1; above != stack_.end(); ++above) {
            if (!is_own(above->id) && covers(*above, it->id & client_mask_)) {
                result.push_back(it->id);
                break;
            }
        }
    }
    return result;
}

std::vector<XId> RootStack::order() const {
    std::vector<XId> ids;
    for (const Entry& e : stack_)
        ids.push_back(e.id);
    return ids;
}

} // namespace tevaro::platform::x11
