// SPDX-License-Identifier: GPL-3.0-or-later
// The root window's children, bottom to top, as the X server's events tell them, and which of
// the program's own windows another client's window now shows above. Free of Xlib: the events
// come in as calls, and what the events leave unknown is asked through a function.
#pragma once

#include "x11_types.h"

#include <QRect>
#include <QSize>

#include <functional>
#include <optional>
#include <vector>

namespace tevaro::platform::x11 {

class RootStack {
public:
    // What the server answers about a window asked after; nullopt when it is gone.
    struct Attributes {
        bool mapped = false;
        bool input_output = true; // an InputOnly window shows nothing
        bool override_redirect = false;
        QRect rect; // in the root's coordinates
    };
    using Ask = std::function<std::optional<Attributes>(XId)>;

    // client_mask: the bits of an id that name the client that made it (the complement of
    // the connection's resource id mask); ids without them are the server's own windows.
    RootStack(XId client_mask, QSize root, Ask ask);

    // Every child, bottom to top, as a query of the tree lists them; their states unknown.
    void reset(const std::vector<XId>& bottom_to_top);
    // Whether the events so far fitted what is known: an event about a window or sibling
    // that is not known means some went by unseen, and the tree must be read again.
    bool in_step() const { return in_step_; }

    void created(XId window, bool override_redirect, const QRect& rect);
    void destroyed(XId window);
    void mapped(XId window, bool override_redirect);
    void unmapped(XId window);
    // Restacked, moved or resized: now just above `above`, at the bottom for 0.
    void configured(XId window, XId above, bool override_redirect, const QRect& rect);
    void circulated(XId window, bool to_top);
    // Reparented onto the root (on top, unmapped) or away from it.
    void reparented(XId window, bool onto_root, bool override_redirect, const QRect& rect);
    void root_resized(QSize root) { root_ = root; }

    // Those of `own` that are mapped with another client's window showing above them,
    // bottom to top: the ones to raise. The program's other windows (its client's) do not
    // count. Asks after windows above them whose state no event told yet, once each.
    std::vector<XId> covered(const std::vector<XId>& own);

    // The children, bottom to top (for the tests and the log).
    std::vector<XId> order() const;

private:
    struct Entry {
        XId id = 0;
        std::optional<bool> mapped;
        std::optional<bool> input_output;
        bool override_redirect = false;
        QRect rect;
        bool placed = false; // override_redirect and rect told by an event
    };
    std::vector<Entry>::iterator find(XId window);
    bool covers(Entry& entry, XId own_client);
    void learn(Entry& entry);

    XId client_mask_;
    QSize root_;
    Ask ask_;
    std::vector<Entry> stack_; // bottom to top
    bool in_step_ = true;
};

} // namespace tevaro::platform::x11
