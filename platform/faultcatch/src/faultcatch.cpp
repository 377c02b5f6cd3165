/*
 * Turns a fatal signal into a written report and then lets the process die of that same signal.
 * The constructor prepares the program text, crash path and spare stack in globals, because a
 * signal handler receives no object and must not allocate. onFault reads them, reports to stderr
 * and then to a file, and raises the signal again. onTerminate prints the current exception and
 * aborts, which leads into onFault through SIGABRT. One instance at a time owns the globals, and
 * its destructor puts the earlier handlers back.
 */
#include <faultcatch/faultcatch.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 5> kSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAltStackSize = 256 * 1024;
constexpr int kMaxFrames = 128;

// Everything the handler needs is prepared beforehand: in a signal handler only
// async-signal-safe calls are allowed (no allocation, no Qt, no stdio).
char g_program[256];
char g_crashDir[4096];
std::atomic<bool> g_installed{false};
std::array<struct sigaction, kSignals.size()> g_previousActions;
stack_t g_previousStack;
std::vector<char> g_altStack;
std::terminate_handler g_previousTerminate = nullptr;

void copyText(char* target, std::size_t size, const QByteArray& text)
{
    // One byte is kept for the terminator and longer text is cut: a 300-byte text in a 256-byte
    // target keeps 255 bytes.
    const std::size_t length = std::min<std::size_t>(size - 1, std::size_t(text.size()));
    std::memcpy(target, text.constData(), length);
    target[length] = '\0';
}

void writeText(int fd, const char* text)
{
    std::size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        // A call interrupted by a signal is repeated; any other error drops the rest of the text.
        // A partial write moves the pointer on and loops again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= std::size_t(written);
    }
}

// Decimal text of a non-negative number into buffer; returns the buffer.
char* formatNumber(long value, char* buffer, std::size_t size)
{
    char digits[24];
    int count = 0;
    do {
        // Digits come out lowest first and are reversed below: 139 is stored as 9, 3, 1 and copied
        // as 139. The do-while makes zero yield one digit.
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < int(sizeof digits));
    std::size_t i = 0;
    while (count > 0 && i + 1 < size)
        buffer[i++] = digits[--count];
    buffer[i] = '\0';
    return buffer;
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// mkdir -p over the prepared path, with async-signal-safe calls only.
void makeCrashDir()
{
    char path[sizeof g_crashDir];
    std::memcpy(path, g_crashDir, sizeof path);
    // Starts after the first character so that a leading slash does not give an empty path. For
    // /a/b/crash it creates /a, then /a/b, and the whole path after the loop. Results are ignored,
    // since an existing directory makes mkdir fail too.
    for (char* p = path + 1; *p; ++p) {
        if (*p == '/') {
            *p = '\0';
            ::mkdir(path, 0700);
            *p = '/';
        }
    }
    ::mkdir(path, 0700);
}

int openCrashFile()
{
    // An empty path means that no data location was found; the report then goes to stderr only.
    if (g_crashDir[0] == '\0')
        return -1;
    makeCrashDir();
    char path[sizeof g_crashDir + 64];
    char pid[24];
    formatNumber(long(::getpid()), pid, sizeof pid);
    path[0] = '\0';
    std::strncat(path, g_crashDir, sizeof path - 1);
    std::strncat(path, "/crash-", sizeof path - std::strlen(path) - 1);
    std::strncat(path, pid, sizeof path - std::strlen(path) - 1);
    std::strncat(path, ".txt", sizeof path - std::strlen(path) - 1);
    // Process 4321 writes crash-4321.txt. An older report with the same process number is
    // overwritten, and only the owner can read the file.
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void writeReport(int fd, int signal, void* const* frames, int frameCount)
{
    char number[24];
    writeText(fd, "\n");
    writeText(fd, g_program);
    writeText(fd, ": fatal signal ");
    writeText(fd, formatNumber(signal, number, sizeof number));
    writeText(fd, " (");
    writeText(fd, signalName(signal));
    writeText(fd, ")\nBacktrace:\n");
    // Writes straight to the descriptor, unlike backtrace_symbols, which allocates its result.
    backtrace_symbols_fd(frames, frameCount, fd);
}

void onFault(int signal, siginfo_t*, void*)
{
    // If another handled signal arrives during the report, it finds the flag set and goes directly
    // to the default action instead of starting a second report.
    static volatile sig_atomic_t handling = 0;
    if (!handling) {
        handling = 1;
        void* frames[kMaxFrames];
        const int frameCount = backtrace(frames, kMaxFrames);
        writeReport(STDERR_FILENO, signal, frames, frameCount);
        if (const int fd = openCrashFile(); fd >= 0) {
            writeReport(fd, signal, frames, frameCount);
            ::close(fd);
        }
    }
    // Let the default action end the process (and dump core where the system is set to).
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
    // The signal is blocked while its handler runs, so this one stays pending and ends the process
    // once the handler returns.
    raise(signal);
}

[[noreturn]] void onTerminate()
{
    writeText(STDERR_FILENO, "\n");
    writeText(STDERR_FILENO, g_program);
    writeText(STDERR_FILENO, ": terminate called");
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            // Rethrowing is how the exception's type and message are reached; both catch clauses
            // keep it inside this function.
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            writeText(STDERR_FILENO, " after an uncaught exception: ");
            writeText(STDERR_FILENO, e.what());
        } catch (...) {
            writeText(STDERR_FILENO, " after an uncaught exception of unknown type");
        }
    }
    writeText(STDERR_FILENO, "\n");
    std::abort(); // the SIGABRT handler writes the backtrace
}

} // namespace

Faultcatch::Faultcatch()
{
    const QByteArray setting = qgetenv("DUD_FAULTCATCH").trimmed().toLower();
    if (setting == "off" || setting == "0")
        return;
    bool expected = false;
    // Only the instance that flips the flag from false to true goes on. The others stay inactive,
    // and their destructors change nothing.
    if (!g_installed.compare_exchange_strong(expected, true))
        return;
    m_active = true;

    QByteArray program = "program";
    if (QCoreApplication::instance()) {
        program = QCoreApplication::applicationName().toLocal8Bit();
        if (const QString version = QCoreApplication::applicationVersion(); !version.isEmpty())
            program += ' ' + version.toLocal8Bit();
    }
    copyText(g_program, sizeof g_program, program);
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    copyText(g_crashDir, sizeof g_crashDir,
             dataDir.isEmpty() ? QByteArray() : (dataDir + QStringLiteral("/crash")).toLocal8Bit());

    // backtrace() loads its unwinder on first use, which must not happen inside the handler.
    void* warmUp[2];
    backtrace(warmUp, 2);

    // A stack overflow leaves no stack for the handler: give it its own.
    g_altStack.assign(kAltStackSize, 0);
    stack_t stack{};
    stack.ss_sp = g_altStack.data();
    stack.ss_size = g_altStack.size();
    sigaltstack(&stack, &g_previousStack);

    struct sigaction action
    {
    };
    action.sa_sigaction = &onFault;
    // SA_ONSTACK makes the handler run on the spare stack registered above; SA_SIGINFO selects the
    // three-argument form that onFault has.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &action, &g_previousActions[i]);

    g_previousTerminate = std::set_terminate(&onTerminate);
}

Faultcatch::~Faultcatch()
{
    if (!m_active)
        return;
    std::set_terminate(g_previousTerminate);
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &g_previousActions[i], nullptr);
    // The spare stack must be deregistered before its memory is freed below. SS_DISABLE in the
    // saved state means there was none before.
    if (g_previousStack.ss_flags & SS_DISABLE) {
        stack_t disabled{};
        disabled.ss_flags = SS_DISABLE;
        sigaltstack(&disabled, nullptr);
    } else {
        sigaltstack(&g_previousStack, nullptr);
    }
    // Swapping with an empty vector releases the memory, whereas clear() would keep the capacity.
    std::vector<char>().swap(g_altStack);
    // Cleared last, so a new instance cannot install itself while the old state is still being
    // restored.
    g_installed = false;
}
