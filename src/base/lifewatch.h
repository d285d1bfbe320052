#pragma once
// An object that runs a nested loop or calls out (a modal dialog, a message box, a host's
// callback) may be deleted before the call returns: the caller takes a Token first and
// asks it afterwards whether the object is gone.
#include <memory>

class LifeWatch {
public:
    class Token {
    public:
        bool Gone() const { return life.expired(); }

    private:
        friend class LifeWatch;
        explicit Token(const std::shared_ptr<char> &life_) : life(life_) {}
        std::weak_ptr<char> life;
    };

    LifeWatch() = default;
    // A copy is another object with a life of its own.
    LifeWatch(const LifeWatch &) : LifeWatch() {}
    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): nothing is taken over
    LifeWatch &operator=(const LifeWatch &) { return *this; }

    Token Watch() const { return Token(life); }

private:
    std::shared_ptr<char> life = std::make_shared<char>();
};
