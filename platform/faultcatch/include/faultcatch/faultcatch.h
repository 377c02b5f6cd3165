// The crash handler: while an instance lives, a fatal signal or an uncaught exception leaves a
// report (program, version, signal, backtrace) on stderr and in <AppDataLocation>/crash.
#pragma once

class Faultcatch
{
public:
    // Installs the handlers unless DUD_FAULTCATCH=off or another instance already has them.
    Faultcatch();
    // Restores the handlers that were there before.
    ~Faultcatch();

    Faultcatch(const Faultcatch&) = delete;
    Faultcatch& operator=(const Faultcatch&) = delete;

    bool isActive() const { return m_active; }

private:
    bool m_active = false;
};
