#include "x11_windows/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unicode/utf8.h>

#include <map>
#include <thread>
#include <vector>

namespace quorix::x11 {

namespace {

using computer::InputFailure;
using computer::KeyName;

KeySym named_keysym(KeyName key) {
    switch (key) {
        case KeyName::Return: return XK_Return;
        case KeyName::Tab: return XK_Tab;
        case KeyName::Escape: return XK_Escape;
        case KeyName::Space: return XK_space;
        case KeyName::Delete: return XK_BackSpace;
        case KeyName::Left: return XK_Left;
        case KeyName::Right: return XK_Right;
        case KeyName::Up: return XK_Up;
        case KeyName::Down: return XK_Down;
    }
    return NoSymbol;
}

// The key symbol of a character: Latin-1 characters have their own, the others the Unicode range.
KeySym character_keysym(UChar32 c) {
    if (c == '\t') return XK_Tab;
    if (c == '\n') return XK_Return;
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return static_cast<KeySym>(c);
    return static_cast<KeySym>(0x01000000 | c);
}

std::vector<KeySym> keysyms_of(std::string_view utf8) {
    std::vector<KeySym> out;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0) out.push_back(character_keysym(c));
    }
    return out;
}

// A key to press for a symbol: its code, and whether Shift must be held.
struct Stroke {
    KeyCode code = 0;
    bool shift = false;
};

// The core keymap as read at the start of the text.
class Keymap {
public:
    explicit Keymap(Display *display) {
        XDisplayKeycodes(display, &min_, &max_);
        KeySym *syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min_), max_ - min_ + 1, &per_code_);
        if (syms) {
            syms_.assign(syms, syms + static_cast<std::size_t>(max_ - min_ + 1) * static_cast<std::size_t>(per_code_));
            XFree(syms);
        }
    }

    int per_code() const { return per_code_; }

    // The key that gives the symbol without a modifier, else with Shift.
    std::optional<Stroke> find(KeySym sym) const {
        for (int level = 0; level < std::min(per_code_, 2); ++level)
            for (int code = min_; code <= max_; ++code)
                if (at(code, level) == sym) return Stroke{static_cast<KeyCode>(code), level == 1};
        return std::nullopt;
    }

    // Codes without any symbol.
    std::vector<KeyCode> spare_codes() const {
        std::vector<KeyCode> spare;
        for (int code = min_; code <= max_; ++code) {
            bool empty = true;
            for (int level = 0; level < per_code_ && empty; ++level) empty = at(code, level) == NoSymbol;
            if (empty) spare.push_back(static_cast<KeyCode>(code));
        }
        return spare;
    }

private:
    KeySym at(int code, int level) const {
        return syms_[static_cast<std::size_t>(code - min_) * static_cast<std::size_t>(per_code_) +
                     static_cast<std::size_t>(level)];
    }

    int min_ = 8;
    int max_ = 7;
    int per_code_ = 0;
    std::vector<KeySym> syms_;
};

class Typist {
public:
    Typist(Connection &connection, std::chrono::milliseconds settle)
        : connection_(connection), display_(connection.display()), settle_(settle), keymap_(display_),
          shift_(XKeysymToKeycode(display_, XK_Shift_L)) {
        // Each spare code gives two characters: one on its first level, one with Shift.
        for (KeyCode code : keymap_.spare_codes()) {
            slots_.push_back(Stroke{code, false});
            slots_.push_back(Stroke{code, true});
        }
    }

    ~Typist() { restore(); }

    std::optional<InputFailure> type(const std::vector<KeySym> &text) {
        for (std::size_t at = 0; at < text.size();) {
            if (!bound_.empty()) std::this_thread::sleep_for(settle_);
            const std::size_t end = bind_batch(text, at);
            if (end == at) return InputFailure::KeyDown;  // a character that no key gives and no spare code left
            for (; at < end; ++at)
                if (auto failure = stroke(stroke_for(text[at]))) return failure;
            XSync(display_, False);
        }
        return std::nullopt;
    }

private:
    Stroke stroke_for(KeySym sym) const {
        if (auto it = bound_.find(sym); it != bound_.end()) return it->second;
        return *keymap_.find(sym);
    }

    // Binds spare slots for the characters from `at` on that no key gives, as many as there are slots; the
    // end of the run of characters that can be typed with them.
    std::size_t bind_batch(const std::vector<KeySym> &text, std::size_t at) {
        std::map<KeySym, Stroke> batch;
        std::size_t end = at;
        for (; end < text.size(); ++end) {
            if (keymap_.find(text[end]) || batch.contains(text[end])) continue;
            if (batch.size() == slots_.size()) break;
            batch.emplace(text[end], slots_[batch.size()]);
        }
        if (batch.empty()) return end;
        clear_codes();
        std::map<KeyCode, std::pair<KeySym, KeySym>> codes;
        for (const auto &[sym, slot] : batch) {
            auto &levels = codes.try_emplace(slot.code, sym, sym).first->second;
            (slot.shift ? levels.second : levels.first) = sym;
        }
        for (const auto &[code, levels] : codes) set_code(code, levels.first, levels.second);
        bound_ = std::move(batch);
        XSync(display_, False);
        return end;
    }

    void clear_codes() {
        for (const auto &[sym, slot] : bound_) set_code(slot.code, NoSymbol, NoSymbol);
    }

    void restore() {
        if (bound_.empty()) return;
        XSync(display_, False);
        std::this_thread::sleep_for(settle_);
        clear_codes();
        bound_.clear();
        XSync(display_, False);
    }

    void set_code(KeyCode code, KeySym first, KeySym shifted) {
        std::vector<KeySym> syms(static_cast<std::size_t>(std::max(keymap_.per_code(), 2)), NoSymbol);
        syms[0] = first;
        syms[1] = shifted;
        XChangeKeyboardMapping(display_, code, static_cast<int>(syms.size()), syms.data(), 1);
    }

    std::optional<InputFailure> stroke(const Stroke &key) {
        if (connection_.lost()) return InputFailure::EventSource;
        if (key.shift && !XTestFakeKeyEvent(display_, shift_, True, CurrentTime)) return InputFailure::KeyDown;
        if (!XTestFakeKeyEvent(display_, key.code, True, CurrentTime)) return InputFailure::KeyDown;
        if (!XTestFakeKeyEvent(display_, key.code, False, CurrentTime)) return InputFailure::KeyUp;
        if (key.shift && !XTestFakeKeyEvent(display_, shift_, False, CurrentTime)) return InputFailure::KeyUp;
        return std::nullopt;
    }

    Connection &connection_;
    Display *display_;
    std::chrono::milliseconds settle_;
    Keymap keymap_;
    KeyCode shift_;
    std::vector<Stroke> slots_;        // the places spare codes offer, in binding order
    std::map<KeySym, Stroke> bound_;   // the characters bound now, and how to type them
};

}  // namespace

std::optional<InputFailure> Keyboard::press(KeyName key) {
    Display *display = connection_.display();
    if (connection_.lost()) return InputFailure::EventSource;
    const KeyCode code = XKeysymToKeycode(display, named_keysym(key));
    if (code == 0 || !XTestFakeKeyEvent(display, code, True, CurrentTime)) return InputFailure::KeyDown;
    if (!XTestFakeKeyEvent(display, code, False, CurrentTime)) return InputFailure::KeyUp;
    XSync(display, False);
    return connection_.lost() ? std::optional(InputFailure::KeyUp) : std::nullopt;
}

std::optional<InputFailure> Keyboard::type(std::string_view utf8) {
    Typist typist(connection_, settle_);
    auto failure = typist.type(keysyms_of(utf8));
    if (!failure && connection_.lost()) failure = InputFailure::KeyUp;
    return failure;
}

}  // namespace quorix::x11
