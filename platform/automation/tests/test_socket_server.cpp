// The socket server with real TCP clients on the loopback interface: commands, errors, several
// clients, bad input and the server's life cycle.
#include <dud/automation/automation_error.h>
#include <dud/automation/iscpi_client.h>
#include <dud/automation/parameter_type.h>
#include <dud/automation/scpi_commands.h>
#include <dud/automation/scpi_handler_base.h>
#include <dud/automation/scpi_rules.h>
#include <dud/automation/socket_server.h>

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QPointer>
#include <QHostAddress>
#include <QTcpServer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <message_log.h>
#include <test_env.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dud::automation {
namespace {

// One received command as the test handlers see it.
struct Call
{
    IScpiClient* client = nullptr;
    std::int32_t suffix = 1;
    std::vector<double> values;
    std::string text;
};

using Body = std::function<QFuture<void>(Call&)>;

// A message sent and the bytes that must come back for it.
struct Exchange
{
    std::string message;
    std::string expected;
};

// Connects a plain socket to the server on the loopback interface; -1 if it fails.
int connectRawClient(std::uint16_t port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a plain socket receives until `enough` says it is complete or the server closes the
// connection; gives up after the test's wait.
std::string receiveRaw(int fd, const std::function<bool(const std::string&)>& enough, bool* closed = nullptr)
{
    std::string received;
    bool ended = false;
    (void)QTest::qWaitFor(
        [&] {
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) {
                    received.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                break;
            }
            return ended || enough(received);
        },
        dud::test::scaledWait(10000));
    if (closed)
        *closed = ended;
    return received;
}

bool sendAllRaw(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The bytes of a handed-over reply of a given size: a pattern that shows any shift or cut.
std::string handedReply(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(i * 13 + 1);
    return text;
}

// How often the calling thread has gone to sleep: any wait (a poll with a timeout, a blocking
// call, a lock held elsewhere) counts one.
long voluntaryWaits()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Makes handedReply(size) in pieces of at most `largest` bytes, each about the size asked for.
class PatternSource : public ReplySource
{
public:
    PatternSource(std::size_t size, std::size_t largest) : m_whole(handedReply(size)), m_largest(largest) {}
    bool appendNext(std::string& out, std::size_t size) override
    {
        const std::size_t count =
            std::min({std::max<std::size_t>(size, 1), m_largest, m_whole.size() - m_next});
        out.append(m_whole, m_next, count);
        m_next += count;
        ++pieces;
        return m_next < m_whole.size();
    }
    int pieces = 0;

private:
    std::string m_whole;
    std::size_t m_largest;
    std::size_t m_next = 0;
};

// Passes on the pieces of a PatternSource and, once the given piece has been made, closes the
// client's socket with a reset, as a client that goes in the middle of a reply.
class ResettingSource : public ReplySource
{
public:
    ResettingSource(PatternSource& source, int afterPieces, int clientFd)
        : m_source(source), m_afterPieces(afterPieces), m_clientFd(clientFd)
    {}
    bool appendNext(std::string& out, std::size_t size) override
    {
        const bool more = m_source.appendNext(out, size);
        if (m_source.pieces == m_afterPieces) {
            const linger reset{1, 0};
            ::setsockopt(m_clientFd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(m_clientFd);
        }
        return more;
    }

private:
    PatternSource& m_source;
    int m_afterPieces;
    int m_clientFd;
};

enum class Params
{
    None,
    Doubles,
    Text
};

// A handler written directly on the library's base: one suffix, then doubles or one string.
class TestHandler : public details::ScpiHandlerBase
{
public:
    TestHandler(Params params, Body body) : m_params(params), m_body(std::move(body)) {}
    std::unique_ptr<ScpiHandlerBase> clone() const override { return std::make_unique<TestHandler>(*this); }
    void parseSuffixes(_scpi_t* context) override
    {
        if (!readHeaderNumbers(context, &m_call.suffix, 1, 1))
            throwErrorOrDefault(context, -113);
    }
    void parseParameters(_scpi_t* context) override
    {
        if (m_params == Params::Doubles) {
            for (int i = context->paramsRead; i < parameterCount(context); ++i) {
                double v = 0;
                ParameterType<double>::parse(v, context);
                m_call.values.push_back(v);
            }
        } else if (m_params == Params::Text) {
            ParameterType<std::string>::parse(m_call.text, context);
        }
    }
    void reset() override
    {
        IScpiClient* client = m_call.client;
        m_call = Call{};
        m_call.client = client;
    }
    QFuture<void> invoke() override
    {
        struct Guard
        {
            TestHandler* h;
            ~Guard() { h->reset(); }
        } guard{this};
        return m_body(m_call);
    }
    void setClient(IScpiClient* client) override { m_call.client = client; }

private:
    Params m_params;
    Body m_body;
    Call m_call;
};

QFuture<void> done()
{
    return QtFuture::makeReadyFuture();
}

class SocketServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        add("VALue", Params::Doubles, [this](Call& c) {
            if (c.values.size() != 1)
                throw AutomationError(-109);
            value = c.values[0];
            return done();
        });
        add("VALue?", Params::None, [this](Call& c) {
            c.client->reply(QByteArray::number(value).toStdString());
            return done();
        });
        add("SYSTem:ERRor[:NEXT]?", Params::None, [](Call& c) {
            const AutomationError e = c.client->takeError();
            c.client->reply(std::to_string(e.code()) + ", " + e.what());
            return done();
        });
        add("*CLS", Params::None, [](Call& c) {
            c.client->clearErrors();
            return done();
        });
        add("FORMat:DATA", Params::Doubles, [](Call& c) {
            c.client->formatState().format = static_cast<DataFormat>(static_cast<int>(c.values.at(0)));
            return done();
        });
        add("FORMat:DATA?", Params::None, [](Call& c) {
            c.client->reply(std::to_string(static_cast<int>(c.client->formatState().format)));
            return done();
        });
        add("CHANnel#:NUMBer?", Params::None, [](Call& c) {
            c.client->reply(std::to_string(c.suffix));
            return done();
        });
        add("NAME", Params::Text, [this](Call& c) {
            name = c.text;
            return done();
        });
        add("NAME?", Params::None, [this](Call& c) {
            c.client->reply(name);
            return done();
        });
        add("THRow", Params::None, [](Call&) -> QFuture<void> { throw std::out_of_range("index"); });
        add("FAIL", Params::None, [](Call&) {
            QFutureInterface<void> promise;
            promise.reportStarted();
            promise.reportException(AutomationError(-222));
            promise.reportFinished();
            return promise.future();
        });
        add("WHY", Params::None, [](Call&) -> QFuture<void> { throw AutomationError(-200, "no printer"); });
        add("WHYLater", Params::None, [](Call&) {
            QFutureInterface<void> promise;
            promise.reportStarted();
            promise.reportException(AutomationError(236, "the \"thru\" was not measured\nat all"));
            promise.reportFinished();
            return promise.future();
        });
        add("FAILOther", Params::None, [](Call&) {
            QFutureInterface<void> promise;
            promise.reportStarted();
            promise.reportException(std::make_exception_ptr(std::length_error("too long")));
            promise.reportFinished();
            return promise.future();
        });
        add("SLOW", Params::Doubles, [this](Call& c) {
            QFutureInterface<void> promise;
            promise.reportStarted();
            const int ms = c.values.empty() ? 50 : static_cast<int>(c.values[0]);
            ++slowStarted;
            IScpiClient* client = c.client;
            QTimer::singleShot(ms, [this, promise, client]() mutable {
                ++slowDone;
                client->reply("slow done");
                promise.reportFinished();
            });
            return promise.future();
        });
        add("COUNt?", Params::None, [this](Call& c) {
            c.client->reply(std::to_string(slowDone));
            return done();
        });
        add("BLOCk?", Params::None, [](Call& c) {
            c.client->reply(std::string("#800000003\0\n\x01", 13));
            return done();
        });
        add("BIG?", Params::None, [this](Call& c) {
            std::string big(3'000'000, '\0');
            for (std::size_t i = 0; i < big.size(); ++i)
                big[i] = static_cast<char>(i * 7);
            const long waits = voluntaryWaits();
            c.client->reply(big);
            waitsWhileReplying += voluntaryWaits() - waits;
            ++largeReplies;
            return done();
        });
        add("HANDed?", Params::Doubles, [](Call& c) {
            // A reply handed over to the connection, of the given size (small or large).
            const std::size_t size = c.values.empty() ? 40'000 : static_cast<std::size_t>(c.values[0]);
            c.client->replyOwned(handedReply(size));
            return done();
        });
        add("PIECes?", Params::Doubles, [this](Call& c) {
            // A reply made in pieces: its size, the largest piece, and whether a worker thread
            // makes and sends it.
            const auto size = static_cast<std::size_t>(c.values.size() > 0 ? c.values[0] : 40'000);
            const auto largest = static_cast<std::size_t>(c.values.size() > 1 ? c.values[1] : 1e9);
            if (c.values.size() > 2 && c.values[2] != 0) {
                QFutureInterface<void> promise;
                promise.reportStarted();
                IScpiClient* client = c.client;
                std::thread([promise, client, size, largest]() mutable {
                    PatternSource source(size, largest);
                    client->replyFrom(source);
                    promise.reportFinished();
                }).detach();
                return promise.future();
            }
            PatternSource source(size, largest);
            const long waits = voluntaryWaits();
            c.client->replyFrom(source);
            waitsWhileReplying += voluntaryWaits() - waits;
            ++largeReplies;
            lastPieces = source.pieces;
            return done();
        });
        add("LEAVing?", Params::Doubles, [this](Call& c) {
            // A long reply made in pieces, whose client goes (with a reset) once the piece given
            // has been made.
            const auto leaveAfter = static_cast<int>(c.values.empty() ? 1 : c.values[0]);
            PatternSource source(6'000'000, 1'000'000);
            ResettingSource leaving(source, leaveAfter, leavingFd);
            c.client->replyFrom(leaving);
            lastPieces = source.pieces;
            ++largeReplies;
            return done();
        });
        add("WORKer?", Params::None, [](Call& c) {
            // Answers and completes from another thread, as a channel's worker would.
            QFutureInterface<void> promise;
            promise.reportStarted();
            IScpiClient* client = c.client;
            std::thread([promise, client]() mutable {
                client->reply("from worker");
                promise.reportFinished();
            }).detach();
            return promise.future();
        });
        add("LATEr?", Params::Doubles, [](Call& c) {
            // Answers from a worker thread and has finished before the connection looks at its
            // future: the way (0 a reply, 1 one handed over, 2 one made in pieces) and the size.
            const int way = c.values.empty() ? 0 : static_cast<int>(c.values[0]);
            const auto size = static_cast<std::size_t>(c.values.size() > 1 ? c.values[1] : 10);
            QFutureInterface<void> promise;
            promise.reportStarted();
            IScpiClient* client = c.client;
            std::thread worker([promise, client, way, size]() mutable {
                if (way == 0) {
                    client->reply(handedReply(size));
                } else if (way == 1) {
                    client->replyOwned(handedReply(size));
                } else {
                    PatternSource source(size, 3000);
                    client->replyFrom(source);
                }
                promise.reportFinished();
            });
            worker.join();
            return promise.future();
        });
        add("HOLD", Params::Text, [this](Call&) {
            // Its work ends when the test says so.
            held.reportStarted();
            return held.future();
        });
        add("CANCelable", Params::None, [this](Call& c) {
            // Runs until it is cancelled, then ends; its connection is watched going.
            cancelableClient = dynamic_cast<QObject*>(c.client);
            QFutureInterface<void> promise;
            promise.reportStarted();
            auto* watcher = new QFutureWatcher<void>();
            QObject::connect(watcher, &QFutureWatcherBase::canceled, watcher, [this, promise, watcher]() mutable {
                ++cancelled;
                promise.reportFinished();
                watcher->deleteLater();
            });
            watcher->setFuture(promise.future());
            return promise.future();
        });
        add("NEVer", Params::None, [this](Call&) {
            // Its work ends only when the test is over.
            never.reportStarted();
            return never.future();
        });
        qputenv("DUD_SCPI_BIND_ADDRESS", "127.0.0.1");
        server = std::make_unique<SocketServer>(commands);
        ASSERT_TRUE(server->listenAt(0));
        port = server->serverPort();
    }

    void TearDown() override
    {
        if (held.isStarted() && !held.isFinished())
            held.reportFinished();
        if (never.isStarted() && !never.isFinished()) {
            never.reportFinished();
            // The connection that ran it goes now.
            EXPECT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 0; }, 3000));
        }
    }

    void add(std::string_view header, Params params, Body body)
    {
        commands.registerCommand(header, std::make_unique<TestHandler>(params, std::move(body)));
    }

    std::unique_ptr<QTcpSocket> connectClient()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }, 5000));
        return socket;
    }

    static std::string readLine(QTcpSocket& socket, int timeoutMs = 5000)
    {
        if (!QTest::qWaitFor([&] { return socket.canReadLine(); }, dud::test::scaledWait(timeoutMs)))
            return "<timeout>";
        QByteArray line = socket.readLine();
        line.chop(1);
        return line.toStdString();
    }

    // Sends each message and expects exactly its bytes back before the next is sent.
    static void expectExchanges(QTcpSocket& client, std::span<const Exchange> exchanges)
    {
        for (const Exchange& c : exchanges) {
            SCOPED_TRACE(c.message);
            client.write(c.message.c_str());
            const qint64 total = static_cast<qint64>(c.expected.size());
            QByteArray data;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    data += client.readAll();
                    return data.size() >= total;
                },
                10000));
            EXPECT_EQ(data.size(), total);
            EXPECT_TRUE(data == QByteArray::fromStdString(c.expected));
        }
    }

    static std::string ask(QTcpSocket& socket, const std::string& text)
    {
        socket.write(text.data(), static_cast<qint64>(text.size()));
        return readLine(socket);
    }

    ScpiCommands commands;
    std::unique_ptr<SocketServer> server;
    quint16 port = 0;
    double value = 0;
    std::string name;
    int slowStarted = 0;
    int slowDone = 0;
    int lastPieces = 0;
    int leavingFd = -1; // the client that LEAV? makes go
    long waitsWhileReplying = 0; // the thread's sleeps inside BIG? and PIEC? replies
    int largeReplies = 0;
    QFutureInterface<void> never;
    QFutureInterface<void> held; // the work of HOLD
    int cancelled = 0;
    QPointer<QObject> cancelableClient;
};

// The server listens on the loopback interface unless DUD_SCPI_BIND_ADDRESS chooses another
// address; one it cannot use is an error naming it, never a fall-back to every interface.
TEST(SocketServerAddress, LoopbackUnlessAnotherAddressIsChosen)
{
    ScpiCommands commands;
    const QByteArray saved = qgetenv(SocketServer::bindAddressVariable);
    struct Case
    {
        const char* value; // nullptr: unset
        std::optional<QHostAddress> listensOn;
    };
    const std::vector<Case> cases = {
        {nullptr, QHostAddress(QHostAddress::LocalHost)},
        {"", QHostAddress(QHostAddress::LocalHost)},
        {"127.0.0.1", QHostAddress(QHostAddress::LocalHost)},
        {"any", QHostAddress(QHostAddress::Any)},
        {"not-an-address", std::nullopt},
        {"192.0.2.77", std::nullopt}, // a documentation address no interface of a test machine has
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            qputenv(SocketServer::bindAddressVariable, c.value);
        else
            qunsetenv(SocketServer::bindAddressVariable);
        SocketServer server(commands);
        const bool listening = server.listenAt(0);
        EXPECT_EQ(listening, c.listensOn.has_value());
        EXPECT_EQ(server.isListening(), listening);
        if (c.listensOn) {
            auto* tcp = server.findChild<QTcpServer*>();
            ASSERT_NE(tcp, nullptr);
            EXPECT_EQ(tcp->serverAddress(), *c.listensOn);
        } else {
            EXPECT_TRUE(server.errorString().contains(QLatin1String(c.value))) << server.errorString().toStdString();
            EXPECT_NE(server.error(), QAbstractSocket::AddressInUseError);
        }
    }
    if (saved.isNull())
        qunsetenv(SocketServer::bindAddressVariable);
    else
        qputenv(SocketServer::bindAddressVariable, saved);
}

TEST_F(SocketServerTest, SetAndQuery)
{
    auto client = connectClient();
    EXPECT_EQ(ask(*client, "VAL 2.5\nVAL?\n"), "2.5");
    EXPECT_EQ(ask(*client, ":value 1.5 kHz;:VALUE?\r\n"), "1500");
    // The replies of one message's queries come back as one line joined by ";".
    EXPECT_EQ(ask(*client, "CHAN3:NUMB?;CHANNEL:NUMBER?\n"), "3;1");
    EXPECT_EQ(ask(*client, "NAME 'a;b''c';NAME?\n"), "a;b'c");
    EXPECT_EQ(ask(*client, "SYST:ERR?\n"), "0, \"No error\"");
}

TEST_F(SocketServerTest, HeaderPathCarriesOverToTheNextUnit)
{
    std::map<std::string, double> values;
    for (const char* name : {"STARt", "STOP"}) {
        const std::string header = std::string("SENSe#:FREQuency:") + name;
        add(header, Params::Doubles, [&values, name](Call& c) {
            values[std::to_string(c.suffix) + name] = c.values.at(0);
            return done();
        });
        add(header + "?", Params::None, [&values, name](Call& c) {
            c.client->reply(QByteArray::number(values[std::to_string(c.suffix) + name]).toStdString());
            return done();
        });
    }
    auto client = connectClient();
    EXPECT_EQ(ask(*client, "SENS2:FREQ:STAR 1e9;STOP 2e9;STAR?;STOP?\n"), "1e+09;2e+09");
    EXPECT_EQ(values["2STOP"], 2e9) << "the suffix of the path goes with it";
    // A common command leaves the path alone; a leading ":" starts from the root; a header that
    // matches nothing under the path is tried from the root.
    EXPECT_EQ(ask(*client, ":SENS:FREQ:STAR 5;*OPC;STOP 6;:VAL 3;VAL?;SENS:FREQ:STOP?\n"), "3;6");
    EXPECT_EQ(ask(*client, "SENS:FREQ:STAR?;VAL?\n"), "5;3");
    // Each message starts at the root.
    client->write("SENS:FREQ:STAR 7\n");
    EXPECT_EQ(ask(*client, "STOP?;SYST:ERR?\n"), "-113, \"Undefined header\"")
        << "a failed query adds nothing";
    EXPECT_EQ(ask(*client, "*OPC?\n"), "1");
}

TEST_F(SocketServerTest, ErrorsAreQueuedInOrder)
{
    auto client = connectClient();
    client->write("NOPE\nVAL abc\nVAL\nVAL?  1\nTHROW\nFAIL\nFAILOTHER\nNAME 'abc\nVAL 1 2\n*IDN?\nWHY\nWHYL\n");
    const std::vector<std::string> expected = {"-113, \"Undefined header\"",
                                               "-104, \"Data type error\"",
                                               "-109, \"Missing parameter\"",
                                               "-108, \"Parameter not allowed\"",
                                               "-200, \"Execution error\"",
                                               "-222, \"Data out of range\"",
                                               "-200, \"Execution error\"",
                                               "-151, \"Invalid string data\"",
                                               "-103, \"Invalid separator\"",
                                               "-113, \"Undefined header\"",
                                               // A text that says more than the code follows its
                                               // message; a quote in it cannot end the string.
                                               "-200, \"Execution error;no printer\"",
                                               "236, \"Calibration data incomplete;the 'thru' was not measured at all\"",
                                               "0, \"No error\""};
    for (const std::string& e : expected)
        EXPECT_EQ(ask(*client, "SYST:ERR:NEXT?\n"), e);
}

TEST_F(SocketServerTest, CommonStatusCommands)
{
    auto client = connectClient();
    EXPECT_EQ(ask(*client, "*ESE 16;*ESE?\n"), "16");
    client->write("NOPE\nVAL 1e999\n");
    EXPECT_EQ(ask(*client, "*ESR?\n"), "48"); // command error and execution error
    EXPECT_EQ(ask(*client, "*ESR?\n"), "0");
    EXPECT_EQ(ask(*client, "*STB?\n"), "4"); // errors are queued
    EXPECT_EQ(ask(*client, "*CLS;*STB?\n"), "0");
    EXPECT_EQ(ask(*client, "*OPC;*ESR?\n"), "1");
    EXPECT_EQ(ask(*client, "*ESE 300;SYST:ERR?\n"), "-222, \"Data out of range\"");
}

TEST_F(SocketServerTest, NextCommandWaitsForTheRunningOne)
{
    auto client = connectClient();
    client->write("SLOW 80;COUNT?\n");
    EXPECT_EQ(readLine(*client), "slow done;1");
}

// A command completes when the registry's completion says so, with the pattern it matched: the
// client's next command runs only then.
TEST_F(SocketServerTest, NextCommandWaitsForTheCompletionOfTheOneBefore)
{
    QFutureInterface<void> settled;
    settled.reportStarted();
    std::vector<std::string> completed;
    commands.setCompletion([&](const std::string& pattern, QFuture<void> work) {
        completed.push_back(pattern);
        return pattern == "VALue" ? settled.future() : work;
    });
    auto client = connectClient();
    client->write("VAL 7;VAL?\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed.size() == 1; }, 5000));
    EXPECT_EQ(value, 7);
    QCoreApplication::processEvents();
    EXPECT_FALSE(client->canReadLine());
    EXPECT_EQ(completed, std::vector<std::string>{"VALue"});
    settled.reportFinished();
    EXPECT_EQ(readLine(*client), "7");
    EXPECT_EQ(completed, (std::vector<std::string>{"VALue", "VALue?"}));
}

// A command that runs ahead (an abort) runs as soon as it arrives while the client's command before it
// still runs, and may end that one's wait: next in the same message, or first in the next message, however
// the bytes came. The units behind it, and a command that does not run ahead, wait their turn; a header
// that the path makes another command's does not run ahead.
TEST_F(SocketServerTest, ARunAheadCommandDoesNotWaitForTheOneBefore)
{
    QFutureInterface<void> held;
    int holds = 0;
    int aborts = 0;
    int others = 0;
    const auto hold = [&](Call&) {
        ++holds;
        held = QFutureInterface<void>();
        held.reportStarted();
        return held.future();
    };
    add("STALl", Params::None, hold);
    add("NAME:STALl", Params::None, hold);
    add("ABORt", Params::None, [&](Call&) {
        ++aborts;
        if (!held.isFinished())
            held.reportFinished();
        return done();
    });
    add("NAME:ABORt", Params::None, [&](Call&) {
        ++others;
        return done();
    });
    commands.setRunsAhead("ABORt");
    auto client = connectClient();
    struct Case
    {
        const char* name;
        const char* holding; // written first
        const char* after;   // written once the command holds, if not empty
        int aborts;
        const char* value;
    };
    const Case cases[] = {
        {"in the same message", "STAL;ABOR;VAL 1;VAL?\n", "", 1, "1"},
        {"in the message after", "STAL\n", "ABOR;VAL 2\nVAL?\n", 1, "2"},
        {"in messages that came together", "STAL\nABORT\nVAL 3;VAL?\n", "", 1, "3"},
        {"two in a row", "STAL\n", ":ABOR;ABOR\nVAL 4;VAL?\n", 2, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        aborts = 0;
        const int before = holds;
        client->write(c.holding);
        client->flush();
        if (*c.after) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return holds == before + 1; }, 5000));
            client->write(c.after);
            client->flush();
        }
        EXPECT_EQ(readLine(*client), c.value);
        EXPECT_TRUE(held.isFinished());
        EXPECT_EQ(aborts, c.aborts);
    }
    // Behind a command that does not run ahead, and under a path that makes it another command, it waits.
    struct Waiting
    {
        const char* text;
        int aborts;
        int others;
    };
    for (const Waiting& w : {Waiting{"STAL\nVAL 5\nABOR\n", 1, 0}, Waiting{"NAME:STAL;ABOR\n", 0, 1}}) {
        SCOPED_TRACE(w.text);
        aborts = 0;
        others = 0;
        const int before = holds;
        client->write(w.text);
        client->flush();
        ASSERT_TRUE(QTest::qWaitFor([&] { return holds == before + 1; }, 5000));
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        EXPECT_FALSE(held.isFinished());
        EXPECT_EQ(aborts, 0);
        EXPECT_EQ(others, 0);
        held.reportFinished();
        EXPECT_EQ(ask(*client, "VAL?\n"), "5");
        EXPECT_EQ(aborts, w.aborts);
        EXPECT_EQ(others, w.others);
    }
    EXPECT_EQ(ask(*client, "SYST:ERR?\n"), "0, \"No error\"");
}

TEST_F(SocketServerTest, ClientsHaveTheirOwnErrorsAndFormats)
{
    auto first = connectClient();
    auto second = connectClient();
    first->write("NOPE\nFORM:DATA 2\n");
    EXPECT_EQ(ask(*first, "FORM:DATA?\n"), "2");
    EXPECT_EQ(ask(*second, "FORM:DATA?\n"), "0");
    EXPECT_EQ(ask(*second, "SYST:ERR?\n"), "0, \"No error\"");
    EXPECT_EQ(ask(*first, "SYST:ERR?\n"), "-113, \"Undefined header\"");
    // A slow command of one client does not hold up the other.
    first->write("SLOW 300\n");
    EXPECT_EQ(ask(*second, "VAL 7;VAL?\n"), "7");
    EXPECT_EQ(readLine(*first), "slow done");
}

// An error of the instrument reaches every connected client's queue, behind the client's own errors, and
// fails no command that runs meanwhile.
TEST_F(SocketServerTest, DeviceErrorReachesEveryClientsQueue)
{
    auto first = connectClient();
    auto second = connectClient();
    first->write("NOPE\n");
    EXPECT_EQ(ask(*first, "VAL 3;VAL?\n"), "3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 2; }, 5000));
    first->write("SLOW 100\n");
    server->recordDeviceError(-240);
    EXPECT_EQ(readLine(*first), "slow done");
    EXPECT_EQ(ask(*first, "SYST:ERR?\n"), "-113, \"Undefined header\"");
    EXPECT_EQ(ask(*first, "SYST:ERR?\n"), "-240, \"Hardware error\"");
    EXPECT_EQ(ask(*first, "SYST:ERR?\n"), "0, \"No error\"");
    EXPECT_EQ(ask(*second, "SYST:ERR?\n"), "-240, \"Hardware error\"");
    EXPECT_EQ(ask(*second, "SYST:ERR?\n"), "0, \"No error\"");
}

TEST_F(SocketServerTest, BinaryReplyKeepsEveryByte)
{
    auto client = connectClient();
    client->write("BLOCK?\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->bytesAvailable() >= 14; }, 5000));
    EXPECT_EQ(client->readAll(), QByteArray("#800000003\0\n\x01\n", 14));
}

TEST_F(SocketServerTest, LargeRepliesKeepTheirOrder)
{
    auto client = connectClient();
    client->write("VAL 5;BIG?;VAL?;BIG?\n");
    const qint64 total = 2 * 3'000'001 + 2;
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->bytesAvailable() >= total; }, 10000));
    const QByteArray data = client->readAll();
    ASSERT_EQ(data.size(), total);
    for (qint64 i = 0; i < 3'000'000; i += 4999)
        ASSERT_EQ(data[i], static_cast<char>(i * 7));
    EXPECT_EQ(data.mid(3'000'000, 3), QByteArray(";5;"));
    EXPECT_EQ(data.back(), '\n');
}

TEST_F(SocketServerTest, HandedRepliesGoOutInTheirPlace)
{
    // Handed-over replies, large ones held for what follows them, keep the wire's order,
    // separators and terminator exactly.
    const std::string big = [] {
        std::string text(3'000'000, '\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>(i * 7);
        return text;
    }();
    const Exchange cases[] = {
        {"HAND?\n", handedReply(40'000) + "\n"},
        {"HAND? 10\n", handedReply(10) + "\n"},
        {"VAL 5;HAND?;VAL?\n", handedReply(40'000) + ";5\n"},
        {"VAL?;HAND? 20000;HAND? 30000;VAL?\n",
         "5;" + handedReply(20'000) + ";" + handedReply(30'000) + ";5\n"},
        {"HAND?;BIG?;HAND? 17000\n", handedReply(40'000) + ";" + big + ";" + handedReply(17'000) + "\n"},
        {"HAND?;NOPE;HAND? 3\n", handedReply(40'000) + ";" + handedReply(3) + "\n"},
        {"HAND? 4000000\n", handedReply(4'000'000) + "\n"},
        // Replies made in pieces: small ones, large ones among others, pieces of any size, more
        // than the socket takes at once, and one made on a worker thread.
        {"PIEC?\n", handedReply(40'000) + "\n"},
        {"PIEC? 10;VAL?\n", handedReply(10) + ";5\n"},
        {"PIEC? 0;VAL?;PIEC? 0\n", ";5;\n"},
        {"VAL?;PIEC? 200000,7000;VAL?;PIEC? 5\n",
         "5;" + handedReply(200'000) + ";5;" + handedReply(5) + "\n"},
        {"HAND?;PIEC? 70000,1;HAND? 17000\n",
         handedReply(40'000) + ";" + handedReply(70'000) + ";" + handedReply(17'000) + "\n"},
        {"PIEC? 20000,1000;PIEC? 16384\n", handedReply(20'000) + ";" + handedReply(16'384) + "\n"},
        {"PIEC? 4000000,100000;BIG?\n", handedReply(4'000'000) + ";" + big + "\n"},
        {"PIEC? 100000,3000,1;VAL?\n", handedReply(100'000) + ";5\n"},
    };
    auto client = connectClient();
    client->write("VAL 5\n");
    ASSERT_NO_FATAL_FAILURE(expectExchanges(*client, cases));
    EXPECT_EQ(ask(*client, "SYST:ERR?\n"), "-113, \"Undefined header\"");
}

// A command answers on a worker thread and its future has finished by the time the connection
// looks at it (the handler waits for the worker): the reply still goes out in its place, before
// the next unit's or the next message's reply, whichever way it was made.
TEST_F(SocketServerTest, RepliesMadeOnAnotherThreadKeepTheirPlace)
{
    const Exchange cases[] = {
        {"LATE?\nVAL?\n", handedReply(10) + "\n5\n"},
        {"LATE?;VAL?\n", handedReply(10) + ";5\n"},
        {"VAL?;LATE? 0,20000;VAL?\n", "5;" + handedReply(20'000) + ";5\n"},
        {"LATE? 1,40000\nVAL?\n", handedReply(40'000) + "\n5\n"},
        {"LATE? 1,40000;VAL?;LATE? 1,3\n", handedReply(40'000) + ";5;" + handedReply(3) + "\n"},
        {"LATE? 2,100000\nVAL?\n", handedReply(100'000) + "\n5\n"},
        {"LATE? 2,100000;VAL?\n", handedReply(100'000) + ";5\n"},
        {"LATE? 0,7;LATE? 1,30000;LATE? 2,5000\nVAL?\n",
         handedReply(7) + ";" + handedReply(30'000) + ";" + handedReply(5'000) + "\n5\n"},
    };
    auto client = connectClient();
    client->write("VAL 5\n");
    ASSERT_NO_FATAL_FAILURE(expectExchanges(*client, cases));
    EXPECT_EQ(ask(*client, "SYST:ERR?\n"), "0, \"No error\"");
}

TEST_F(SocketServerTest, LargeReplyMadeInPiecesIsSentPieceByPiece)
{
    // The connection asks for pieces of its own size, so a large reply is made and sent in
    // several of them instead of being made whole first.
    auto client = connectClient();
    client->write("PIEC? 1000000\n");
    QByteArray data;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            data += client->readAll();
            return data.size() >= 1'000'001;
        },
        10000));
    EXPECT_TRUE(data == QByteArray::fromStdString(handedReply(1'000'000) + "\n"));
    EXPECT_GT(lastPieces, 4);
}

TEST_F(SocketServerTest, ClientThatDoesNotReadIsHeldBack)
{
    auto client = connectClient();
    client->setReadBufferSize(1 << 16); // let TCP push back instead of reading everything
    std::string lines;
    for (int i = 0; i < 10; ++i) // 30 MB, more than the server keeps unsent
        lines += "BIG?\n";
    client->write(lines.c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return largeReplies >= 1; }, 5000));
    auto other = connectClient();
    EXPECT_EQ(ask(*other, "VAL 3;VAL?\n"), "3"); // the server still serves others
    // Reading everything lets the held-back commands run to the end.
    client->setReadBufferSize(0);
    qint64 received = 0;
    const qint64 total = 10 * 3'000'001LL;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            received += client->readAll().size();
            return received >= total;
        },
        30000));
    EXPECT_EQ(received, total);
}

TEST_F(SocketServerTest, ClientThatDoesNotReadHoldsNoThreadUp)
{
    // A client whose socket is full: the server's thread never waits for it to make room, serves
    // the other clients meanwhile, and the client gets every byte once it reads.
    const int fd = connectRawClient(port, 4096);
    ASSERT_GE(fd, 0);
    const std::string big = [] {
        std::string text(3'000'000, '\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>(i * 7);
        return text;
    }();
    const std::string message = "VAL 5;PIEC? 6000000,65536;VAL?\nBIG?\nPIEC? 3000000\nVAL?\n";
    const std::string expected = handedReply(6'000'000) + ";5\n" + big + "\n" + handedReply(3'000'000) + "\n5\n";
    ASSERT_EQ(::send(fd, message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    // Far more than the sockets hold: each reply fills the client's socket while it is made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return largeReplies == 3; }, 10000));
    EXPECT_EQ(waitsWhileReplying, 0) << "the server's thread slept while replying";
    auto other = connectClient();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(ask(*other, "VAL?\n"), "5");
    std::string received;
    std::atomic<bool> finished{false};
    std::thread reader([&] {
        char buffer[65536];
        while (received.size() < expected.size()) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        finished = true;
    });
    const bool done = QTest::qWaitFor([&] { return finished.load(); }, 20000);
    if (!done)
        ::shutdown(fd, SHUT_RDWR);
    reader.join();
    ::close(fd);
    ASSERT_TRUE(done);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

TEST_F(SocketServerTest, InputLongerThanOneReadIsTakenWhole)
{
    // A parameter and a run of queued messages that each span several reads of the socket.
    auto client = connectClient();
    std::string text(200'000, 'x');
    for (std::size_t i = 0; i < text.size(); i += 97)
        text[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(ask(*client, "NAME '" + text + "';NAME?\n"), text);
    std::string queries;
    constexpr int count = 30'000;
    for (int i = 0; i < count; ++i)
        queries += "VAL?\n";
    client->write(queries.data(), static_cast<qint64>(queries.size()));
    // The server answers the queries it has read in one run before the client's socket is read
    // at all, so the first answer waits for the whole run: it gets the time an instrumented build
    // (several times slower) needs for it; the others are then already there.
    int answered = readLine(*client, 60000) != "<timeout>" ? 1 : 0;
    while (answered > 0 && answered < count && readLine(*client) != "<timeout>")
        ++answered;
    EXPECT_EQ(answered, count);
    EXPECT_EQ(ask(*client, "SYST:ERR?\n"), "0, \"No error\"");
}

TEST_F(SocketServerTest, OverlongMessageIsDroppedWithAnError)
{
    server->setMaxMessageLength(1024);
    auto client = connectClient();
    auto other = connectClient();
    client->write(std::string(5000, 'A').c_str());
    client->write("\nVAL 4;VAL?\n");
    EXPECT_EQ(readLine(*client), "4");
    EXPECT_EQ(ask(*client, "SYST:ERR?\n"), "-223, \"Too much data\"");
    EXPECT_EQ(ask(*other, "VAL?\n"), "4");
    // A block that announces more than the limit is no binary data: its LF ends the message.
    EXPECT_EQ(ask(*client, "NAME #9000002000\nSYST:ERR?\n"), "-151, \"Invalid string data\"");
}

// Clients that each hold a long unfinished message, every one within the message limit, together
// past the server's bound on all clients' input: the client whose message would take them past it
// has that message dropped (-225 in its own queue, the rest of the message up to its LF ignored),
// the others' messages are taken whole, one line is logged for the run of drops, and the server
// never holds much more than the bound (a read's worth a client). Afterwards every client is served
// and the storage of the long messages is given back.
TEST_F(SocketServerTest, UnfinishedMessagesOfAllClientsTogetherStayWithinTheirBound)
{
    dud::test::MessageLog log;
    constexpr std::size_t bound = 8u << 20;
    constexpr std::size_t part = 3u << 20;
    constexpr int clientCount = 5;
    server->setMaxMessageLength(6u << 20);
    server->setMaxPendingInput(bound);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < clientCount; ++i)
        clients.push_back(connectClient());
    std::size_t most = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { most = std::max(most, server->pendingInput()); });
    sample.start(1);
    const std::string text(part, 'x');
    for (auto& client : clients) {
        client->write("NAME '");
        client->write(text.data(), static_cast<qint64>(text.size()));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(clients.begin(), clients.end(),
                               [](const auto& client) { return client->bytesToWrite() == 0; });
        },
        dud::test::scaledWait(30000)));
    int kept = 0;
    int dropped = 0;
    for (auto& client : clients) {
        client->write("';NAME?\nSYST:ERR?\n");
        const std::string first = readLine(*client, 30000);
        if (first == text) {
            ++kept;
            EXPECT_EQ(readLine(*client), "0, \"No error\"");
        } else {
            ++dropped;
            EXPECT_EQ(first, "-225, \"Out of memory\"");
        }
    }
    sample.stop();
    EXPECT_GE(kept, 1);
    EXPECT_GE(dropped, 1);
    EXPECT_EQ(kept + dropped, clientCount);
    EXPECT_LE(most, bound + clientCount * (std::size_t(1) << 20)) << most;
    EXPECT_EQ(log.count(QtWarningMsg, "unfinished messages"), 1);
    // Every client is served again, and the long messages' storage has gone.
    for (auto& client : clients)
        EXPECT_EQ(ask(*client, "NAME 'short';NAME?\n"), "short");
    EXPECT_LE(server->pendingInput(), clientCount * (std::size_t(1) << 20));
}

// A long message is read with the query behind it; while its command runs, the clients' input
// comes to its bound (here the bound is lowered, as other clients' input would take the rest).
// Once the command ends, the query that was read already is answered, and so is the one that
// came meanwhile: whole messages are never dropped for the bound, only a message that cannot end.
TEST_F(SocketServerTest, WholeMessagesReadStayWhenTheInputReachesItsBound)
{
    server->setMaxMessageLength(6u << 20);
    const int fd = connectRawClient(port);
    ASSERT_GE(fd, 0);
    const std::string text(3u << 20, 'x');
    ASSERT_TRUE(sendAllRaw(fd, "VAL 5\nHOLD '" + text + "'\nVAL?\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.isStarted(); }, dud::test::scaledWait(10000)));
    ASSERT_GE(server->pendingInput(), text.size());
    // More comes while the command runs; the server notices it and reads it once the command ends.
    ASSERT_TRUE(sendAllRaw(fd, "VAL?\n"));
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    server->setMaxPendingInput(1u << 20);
    held.reportFinished();
    const std::string replies = receiveRaw(fd, [](const std::string& r) { return r.size() >= 4; });
    EXPECT_EQ(replies, "5\n5\n");
    ASSERT_TRUE(sendAllRaw(fd, "SYST:ERR?\n"));
    EXPECT_EQ(receiveRaw(fd, [](const std::string& r) { return r.find('\n') != std::string::npos; }),
              "0, \"No error\"\n");
    ::close(fd);
}

// Every client counts its allowance from its connection on, so that many small clients cannot
// take the input past its bound: one more than the bound holds is told why and closed, the
// clients served are answered as before, and one of them whose unfinished message would need
// more than its allowance has that message dropped (-225). A client leaving makes room again.
TEST_F(SocketServerTest, ClientsBeyondTheInputBoundAreRefusedSayingWhy)
{
    dud::test::MessageLog log;
    constexpr int served = 6;
    constexpr std::size_t bound = served * SocketServer::clientInputAllowance;
    server->setMaxPendingInput(bound);
    std::vector<int> clients;
    for (int i = 0; i < served; ++i) {
        clients.push_back(connectRawClient(port));
        ASSERT_GE(clients.back(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == i + 1; }, 5000));
    }
    EXPECT_LE(server->pendingInput(), bound);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int refused = connectRawClient(port);
        ASSERT_GE(refused, 0);
        sendAllRaw(refused, "VAL?\n");
        bool closed = false;
        const std::string told = receiveRaw(refused, [](const std::string&) { return false; }, &closed);
        ::close(refused);
        EXPECT_TRUE(closed);
        EXPECT_EQ(told.rfind("-225, \"Out of memory;the server takes no more clients: the 6 connected hold", 0), 0u)
            << told;
        EXPECT_EQ(server->clientCount(), served);
    }
    EXPECT_EQ(log.count(QtWarningMsg, "refused a client"), 1);
    const auto line = [](const std::string& r) { return r.find('\n') != std::string::npos; };
    // Small unfinished messages fit each client's allowance; one that needs more cannot have it.
    const std::string small(100'000, 's');
    for (std::size_t i = 1; i < clients.size(); ++i)
        ASSERT_TRUE(sendAllRaw(clients[i], "NAME '" + small));
    ASSERT_TRUE(sendAllRaw(clients[0], "NAME '" + std::string(600'000, 'l') + "';NAME?\nSYST:ERR?\n"));
    EXPECT_EQ(receiveRaw(clients[0], line), "-225, \"Out of memory\"\n");
    EXPECT_LE(server->pendingInput(), bound);
    for (std::size_t i = 1; i < clients.size(); ++i) {
        ASSERT_TRUE(sendAllRaw(clients[i], "';NAME?\n"));
        EXPECT_EQ(receiveRaw(clients[i], [&](const std::string& r) { return r.size() > small.size(); }),
                  small + "\n");
    }
    ::close(clients[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == served - 1; }, 5000));
    const int next = connectRawClient(port);
    ASSERT_GE(next, 0);
    ASSERT_TRUE(sendAllRaw(next, "VAL 8;VAL?\n"));
    EXPECT_EQ(receiveRaw(next, line), "8\n");
    ::close(next);
    for (std::size_t i = 1; i < clients.size(); ++i)
        ::close(clients[i]);
}

// When the system cannot hand over a new connection (here: no file descriptor left for it) the
// server keeps listening and takes the client once it can, instead of accepting no one any more.
TEST_F(SocketServerTest, AcceptingGoesOnAfterTheSystemRanOutOfDescriptors)
{
    auto served = connectClient();
    // The client's socket exists before the limit is lowered; the server's accept then needs one
    // descriptor more than the process may have.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    // Every descriptor from the lowest free one up is taken, so that none is left for accept.
    std::vector<int> fillers;
    rlimit tight = original;
    tight.rlim_cur = static_cast<rlim_t>(lowest + 64);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int f = ::dup(0); f >= 0; f = ::dup(0))
        fillers.push_back(f);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string message = "VAL 5;VAL?\n";
    ASSERT_EQ(::send(fd, message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    // The connection waits in the listening socket: the server's next turns try, and fail, to
    // accept it.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    for (int f : fillers)
        ::close(f);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    std::string reply;
    const bool answered = QTest::qWaitFor(
        [&] {
            char buffer[64];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                reply.append(buffer, static_cast<std::size_t>(n));
            return reply.find('\n') != std::string::npos;
        },
        dud::test::scaledWait(10000));
    ::close(fd);
    EXPECT_TRUE(answered);
    EXPECT_EQ(reply, "5\n");
    EXPECT_EQ(ask(*served, "VAL?\n"), "5");
    EXPECT_TRUE(server->isListening());
}

TEST_F(SocketServerTest, RandomBytesLeaveTheServerServing)
{
    server->setMaxMessageLength(4096);
    auto noisy = connectClient();
    auto other = connectClient();
    std::mt19937 random(1234);
    std::string noise(200000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random() & 0xff);
    noisy->write(noise.data(), static_cast<qint64>(noise.size()));
    // Close any open quote or block and end the message, then ask.
    EXPECT_EQ(ask(*other, "VAL 9;VAL?\n"), "9");
    noisy->write("'\"\n\n*CLS\nVAL?\n");
    std::string line;
    for (int i = 0; i < 1000 && line != "9"; ++i) {
        line = readLine(*noisy);
        if (line == "<timeout>")
            break;
    }
    EXPECT_EQ(line, "9");
    EXPECT_EQ(ask(*other, "VAL?\n"), "9");
}

TEST_F(SocketServerTest, ClientLeavingDuringACommand)
{
    {
        auto client = connectClient();
        client->write("SLOW 100\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return slowStarted == 1; }, 5000));
        client->abort();
    }
    // The command answers into a closed connection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return slowDone == 1; }, 5000));
    auto client = connectClient();
    EXPECT_EQ(ask(*client, "COUNT?\n"), "1");
}

TEST_F(SocketServerTest, ClientLeavingDuringAReplyMadeInPieces)
{
    // The client goes after the reply's first, second or fifth piece of at least six: the server
    // makes at most one piece more, drops the connection, and goes on serving the others.
    for (const int leaveAfter : {1, 2, 5}) {
        SCOPED_TRACE(leaveAfter);
        const int fd = connectRawClient(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 1; }, 5000));
        leavingFd = fd; // closed by the command
        largeReplies = 0;
        const std::string message = "LEAV? " + std::to_string(leaveAfter) + "\n";
        ASSERT_EQ(::send(fd, message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return largeReplies == 1; }, 5000));
        EXPECT_GE(lastPieces, leaveAfter);
        EXPECT_LE(lastPieces, leaveAfter + 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 0; }, 5000));
        auto other = connectClient();
        EXPECT_EQ(ask(*other, "VAL 6;VAL?\n"), "6");
        other->abort();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 0; }, 5000));
    }
}

TEST_F(SocketServerTest, ClientAskingBackToBackLeavesTheEventLoopRunning)
{
    // A client on its own thread sends each query as soon as it has read the last reply: every
    // one is answered, and the server's thread still runs its other events between them (a
    // zero-interval timer ticks about once per query, not once for the whole run).
    const int fd = connectRawClient(port);
    ASSERT_GE(fd, 0);
    constexpr int queries = 2000;
    value = 7;
    std::atomic<int> answered{0};
    QEventLoop loop;
    std::thread client([&]() {
        char reply[64];
        for (int i = 0; i < queries; ++i) {
            if (::send(fd, "VAL?\n", 5, 0) != 5)
                break;
            std::string line;
            while (line.empty() || line.back() != '\n') {
                const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
                if (n <= 0)
                    break;
                line.append(reply, static_cast<std::size_t>(n));
            }
            if (line != "7\n")
                break;
            ++answered;
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(0);
    loop.exec();
    client.join();
    ::close(fd);
    EXPECT_EQ(answered.load(), queries);
    EXPECT_GE(ticks, queries / 4);
}

TEST_F(SocketServerTest, ReplyFromAnotherThread)
{
    auto client = connectClient();
    EXPECT_EQ(ask(*client, "WORKER?;VAL 2;VAL?\n"), "from worker;2");
}

TEST_F(SocketServerTest, StopGivesUpOnACommandThatNeverEnds)
{
    auto client = connectClient();
    client->write("NEVER\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 1 && never.isStarted(); }, 5000));
    QFuture<void> stopped = server->stopListening();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stopped.isFinished(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, 3000));
}

// A command still running when the grace period is over is cancelled, and the stop waits for it
// to end: the program's end then finds no command running and no connection left behind.
TEST_F(SocketServerTest, StopCancelsACommandStillRunningAndWaitsForItsEnd)
{
    auto client = connectClient();
    client->write("CANCELABLE\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cancelableClient.isNull(); }, 2000));
    QFuture<void> stopped = server->stopListening();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stopped.isFinished(); }, 10000));
    EXPECT_EQ(cancelled, 1);
    // The connection that ran it is gone, not kept for a command that never ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancelableClient.isNull(); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, 3000));
}

// A server destroyed while a command runs cancels that command too.
TEST_F(SocketServerTest, DestroyedServerCancelsTheRunningCommand)
{
    auto client = connectClient();
    client->write("CANCELABLE\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cancelableClient.isNull(); }, 2000));
    server.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancelled == 1; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancelableClient.isNull(); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, 3000));
}

TEST_F(SocketServerTest, PortInUse)
{
    ScpiCommands otherCommands;
    SocketServer other(otherCommands);
    EXPECT_FALSE(other.listenAt(port));
    EXPECT_FALSE(other.isListening());
    EXPECT_EQ(other.error(), QAbstractSocket::AddressInUseError);
    EXPECT_FALSE(other.errorString().isEmpty());
}

TEST_F(SocketServerTest, StopWaitsForRunningCommandsThenDisconnects)
{
    auto client = connectClient();
    client->write("SLOW 150\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 1 && slowStarted == 1; }, 5000));
    QFuture<void> stopped = server->stopListening();
    EXPECT_FALSE(server->isListening());
    EXPECT_FALSE(stopped.isFinished());
    EXPECT_TRUE(QTest::qWaitFor([&] { return stopped.isFinished(); }, 3000));
    EXPECT_EQ(slowDone, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, 3000));
    EXPECT_TRUE(server->stopListening().isFinished());
    // And it can listen again.
    EXPECT_TRUE(server->listenAt(0));
    port = server->serverPort();
    auto again = connectClient();
    EXPECT_EQ(ask(*again, "VAL 1;VAL?\n"), "1");
}

TEST(ScpiCommandsRegistry, FirstRegistrationAnswers)
{
    ScpiCommands commands;
    auto body = [](Call&) { return done(); };
    commands.registerCommand("SENSe#:CORRection:COLLect:ECAL:INFormation?",
                             std::make_unique<TestHandler>(Params::None, body));
    commands.registerCommand("[SENSe#]:FREQuency", std::make_unique<TestHandler>(Params::None, body));
    commands.registerCommand("SENSe#:CORRection:COLLect:ECAL:INFormation?",
                             std::make_unique<TestHandler>(Params::None, body));
    EXPECT_EQ(commands.size(), 3u);
    const std::string* first = commands.findPattern("SENS2:CORR:COLL:ECAL:INF?");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, commands.findPattern("sense:correction:collect:ecal:information?"));
    EXPECT_NE(commands.findPattern("FREQ"), nullptr);
    EXPECT_NE(commands.findPattern(":SENS:FREQ"), nullptr);
    EXPECT_EQ(commands.findPattern("FREQ?"), nullptr);
}

// A client without a socket that keeps its replies.
class RecordingClient : public IScpiClient
{
public:
    void reply(std::string_view data) override { replies.emplace_back(data); }
    AutomationError takeError() override { return AutomationError(context.errors.pop()); }
    void clearErrors() override { context.errors.clear(); }
    QFuture<void> pendingOperation() const override { return {}; }
    void setPendingOperation(QFuture<void>) override {}
    DataFormatState& formatState() override { return format; }

    void run(const ScpiCommands& commands, std::string_view header, std::string_view parameters)
    {
        ScpiCommands::finishCommand(commands.execute(*this, context, header, parameters), context);
    }

    _scpi_t context;
    DataFormatState format;
    std::vector<std::string> replies;
};

TEST(ScpiCommandsRegistry, RunsOfOneHeaderKeepTheirOwnFields)
{
    // Runs of one header, one after another, nested inside each other and on several threads at
    // once, each see only their own suffix and parameters.
    ScpiCommands commands;
    std::function<void(Call&)> inside = [](Call&) {};
    commands.registerCommand("CHANnel#:VALue?", std::make_unique<TestHandler>(Params::Doubles, [&](Call& c) {
                                 inside(c);
                                 std::string text = std::to_string(c.suffix);
                                 for (const double v : c.values)
                                     text += "," + std::to_string(static_cast<int>(v));
                                 c.client->reply(text);
                                 return done();
                             }));
    RecordingClient client;
    client.run(commands, "CHAN3:VAL?", "7,8");
    client.run(commands, "CHAN:VAL?", "");
    client.run(commands, "CHAN2:VAL?", "1,x"); // fails while reading its parameters
    client.run(commands, "CHAN5:VAL?", "4");
    EXPECT_EQ(client.replies, (std::vector<std::string>{"3,7,8", "1", "5,4"}));
    EXPECT_EQ(client.takeError().code(), -104);

    // A run nested in another, as when a command waits in an event loop and a second client's
    // command of the same header runs meanwhile.
    RecordingClient other;
    inside = [&](Call& c) {
        if (c.suffix == 4) {
            other.run(commands, "CHAN6:VAL?", "9");
            EXPECT_EQ(c.suffix, 4);
            EXPECT_EQ(c.values, std::vector<double>{5});
        }
    };
    client.replies.clear();
    client.run(commands, "CHAN4:VAL?", "5");
    EXPECT_EQ(client.replies, std::vector<std::string>{"4,5"});
    EXPECT_EQ(other.replies, std::vector<std::string>{"6,9"});
    inside = [](Call&) {};

    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            RecordingClient own;
            const std::string header = "CHAN" + std::to_string(t + 1) + ":VAL?";
            for (int i = 0; i < 2000; ++i) {
                own.replies.clear();
                own.run(commands, header, std::to_string(i));
                if (own.replies != std::vector<std::string>{std::to_string(t + 1) + "," + std::to_string(i)})
                    ++wrong[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
} // namespace dud::automation
