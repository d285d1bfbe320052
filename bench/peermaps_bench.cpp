// D-Bus Peers() with 10,000 known peers, in the program: the rows built and marshalled as
// the bus sends them, the building alone, and where the marshalling goes. The same rows
// (11 variants each, signature aa{sv}) are written four ways: by QtDBus from the maps
// (what the program does), by QtDBus streamed entry by entry without a map, by the bus
// library's own writer, and as bytes written by hand that the bus library then only
// reads in (checks); a copy of a finished message is what a kept reply would cost.
#include <benchmark/benchmark.h>

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>

#include <dbus/dbus.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/makepeer.h"
#include "net/packet.h"
#include "peers/peerlist.h"
#include "script/peermaps.h"

namespace {
constexpr int PEERS = 10000;

// One row's values in the order QtDBus writes a map: by key.
struct Row {
    bool absent = false;
    std::string address;
    bool encrypt = false;
    std::string group, host;
    bool keyChanged = false;
    std::string keyFingerprint, nick;
    std::uint16_t port = 0;
    std::uint32_t status = 0;
    std::string user;
};

struct Fixture {
    Fixture() {
        qDBusRegisterMetaType<QList<QVariantMap>>();
        for (int i = 0; i < PEERS; i++) {
            auto &p = owned.emplace_back(std::make_unique<Peer>());
            char user[16], group[16], addr[20];
            snprintf(user, sizeof(user), "user%05d", i);
            snprintf(group, sizeof(group), i % 5 ? "g%d" : "\xBF\xAA\xB7\xA2%d", i % 37);
            snprintf(addr, sizeof(addr), "10.%d.%d.%d", i / 65536, (i / 256) % 256, i % 256);
            FillPeer(p.get(), {user, "host", "", group, addr});
            peers.Add(p.get());
        }
        maps = PeerMaps(peers, nullptr);
        for (const QVariantMap &m : maps) {
            auto text = [&](const char *key) { return m.value(key).toString().toStdString(); };
            rows.push_back({m.value("absent").toBool(), text("address"),
                            m.value("encrypt").toBool(), text("group"), text("host"),
                            m.value("keyChanged").toBool(), text("keyFingerprint"), text("nick"),
                            quint16(m.value("port").toUInt()), m.value("status").toUInt(),
                            text("user")});
        }
    }
    ~Fixture() {
        while (peers.Count())
            peers.Remove(peers.Item(PEER_VIEW_NAME, 0));
    }
    std::vector<std::unique_ptr<Peer>> owned;
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    QList<QVariantMap> maps;
    std::vector<Row> rows;
};

Fixture &Get() {
    static Fixture f;
    return f;
}

void BM_Peers(benchmark::State &state) {
    for (auto _ : state) {
        QDBusArgument arg;
        arg << PeerMaps(Get().peers, nullptr);
        benchmark::DoNotOptimize(arg);
    }
}
BENCHMARK(BM_Peers)->Unit(benchmark::kMillisecond);

// The same rows streamed straight from the peers, without a map per row.
void BM_PeersStreamed(benchmark::State &state) {
    for (auto _ : state) {
        QDBusArgument arg;
        arg << PeerRows{&Get().peers, nullptr};
        benchmark::DoNotOptimize(arg);
    }
}
BENCHMARK(BM_PeersStreamed)->Unit(benchmark::kMillisecond);

void BM_BuildOnly(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(PeerMaps(Get().peers, nullptr));
}
BENCHMARK(BM_BuildOnly)->Unit(benchmark::kMillisecond);

// Reference: the marshalling alone, of rows built beforehand.
void BM_MarshalOnlyReference(benchmark::State &state) {
    for (auto _ : state) {
        QDBusArgument arg;
        arg << Get().maps;
        benchmark::DoNotOptimize(arg);
    }
}
BENCHMARK(BM_MarshalOnlyReference)->Unit(benchmark::kMillisecond);

// QtDBus without a map: every entry streamed with its value as a variant.
void BM_MarshalStreamed(benchmark::State &state) {
    for (auto _ : state) {
        QDBusArgument arg;
        arg.beginArray(QMetaType::fromType<QVariantMap>());
        for (const QVariantMap &m : Get().maps) {
            arg.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
            for (auto it = m.begin(); it != m.end(); ++it) {
                arg.beginMapEntry();
                arg << it.key() << QDBusVariant(it.value());
                arg.endMapEntry();
            }
            arg.endMap();
        }
        arg.endArray();
        benchmark::DoNotOptimize(arg);
    }
}
BENCHMARK(BM_MarshalStreamed)->Unit(benchmark::kMillisecond);

// The bus library's writer, straight from the values.
void Entry(DBusMessageIter *dict, const char *key, int type, const void *value) {
    const char sig[2] = {char(type), 0};
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, sig, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(dict, &entry);
}

void Text(DBusMessageIter *dict, const char *key, const std::string &s) {
    const char *c = s.c_str();
    Entry(dict, key, DBUS_TYPE_STRING, &c);
}

void Flag(DBusMessageIter *dict, const char *key, bool b) {
    dbus_bool_t v = b;
    Entry(dict, key, DBUS_TYPE_BOOLEAN, &v);
}

DBusMessage *LibraryWritten() {
    DBusMessage *msg = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
    dbus_message_set_reply_serial(msg, 42);
    DBusMessageIter top, list;
    dbus_message_iter_init_append(msg, &top);
    dbus_message_iter_open_container(&top, DBUS_TYPE_ARRAY, "a{sv}", &list);
    for (const Row &r : Get().rows) {
        DBusMessageIter d;
        dbus_message_iter_open_container(&list, DBUS_TYPE_ARRAY, "{sv}", &d);
        Flag(&d, "absent", r.absent);
        Text(&d, "address", r.address);
        Flag(&d, "encrypt", r.encrypt);
        Text(&d, "group", r.group);
        Text(&d, "host", r.host);
        Flag(&d, "keyChanged", r.keyChanged);
        Text(&d, "keyFingerprint", r.keyFingerprint);
        Text(&d, "nick", r.nick);
        Entry(&d, "port", DBUS_TYPE_UINT16, &r.port);
        Entry(&d, "status", DBUS_TYPE_UINT32, &r.status);
        Text(&d, "user", r.user);
        dbus_message_iter_close_container(&list, &d);
    }
    dbus_message_iter_close_container(&top, &list);
    return msg;
}

void BM_MarshalLibraryWriter(benchmark::State &state) {
    for (auto _ : state)
        dbus_message_unref(LibraryWritten());
}
BENCHMARK(BM_MarshalLibraryWriter)->Unit(benchmark::kMillisecond);

// The wire bytes by hand (little-endian), then read in by the bus library, which checks
// every value as it does for any message it is given.
struct Bytes {
    std::string b;
    void Align(size_t n) { b.resize((b.size() + n - 1) / n * n, '\0'); }
    void Put(std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            b.push_back(char(v >> (8 * i)));
    }
    void U32(std::uint32_t v) {
        Align(4);
        Put(v, 4);
    }
    void Text(const std::string &s) {
        U32(std::uint32_t(s.size()));
        b.append(s).push_back('\0');
    }
    void Sig(const char *s) {
        b.push_back(char(strlen(s)));
        b.append(s).push_back('\0');
    }
    size_t Length() { // a length filled in by Patch
        U32(0);
        return b.size() - 4;
    }
    void Patch(size_t at, size_t from) {
        std::uint32_t v = std::uint32_t(b.size() - from);
        for (int i = 0; i < 4; i++)
            b[at + i] = char(v >> (8 * i));
    }
    void Key(const char *key, const char *sig) {
        Align(8);
        Text(key);
        Sig(sig);
    }
};

std::string HandBody() {
    Bytes w;
    w.b.reserve(size_t(PEERS) * 300);
    size_t list = w.Length(), listFrom = w.b.size();
    for (const Row &r : Get().rows) {
        size_t dict = w.Length();
        w.Align(8);
        size_t dictFrom = w.b.size();
        w.Key("absent", "b"), w.U32(r.absent);
        w.Key("address", "s"), w.Text(r.address);
        w.Key("encrypt", "b"), w.U32(r.encrypt);
        w.Key("group", "s"), w.Text(r.group);
        w.Key("host", "s"), w.Text(r.host);
        w.Key("keyChanged", "b"), w.U32(r.keyChanged);
        w.Key("keyFingerprint", "s"), w.Text(r.keyFingerprint);
        w.Key("nick", "s"), w.Text(r.nick);
        w.Key("port", "q"), w.Align(2), w.Put(r.port, 2);
        w.Key("status", "u"), w.U32(r.status);
        w.Key("user", "s"), w.Text(r.user);
        w.Patch(dict, dictFrom);
    }
    w.Patch(list, listFrom);
    return w.b;
}

std::string HandMessage(const std::string &body) {
    Bytes h;
    h.b = {'l', char(DBUS_MESSAGE_TYPE_METHOD_RETURN), char(DBUS_HEADER_FLAG_NO_REPLY_EXPECTED),
           char(DBUS_MAJOR_PROTOCOL_VERSION)};
    h.U32(std::uint32_t(body.size()));
    h.U32(1); // serial
    size_t fields = h.Length();
    h.Align(8);
    size_t fieldsFrom = h.b.size();
    h.b.push_back(char(DBUS_HEADER_FIELD_REPLY_SERIAL)), h.Sig("u"), h.U32(42);
    h.Align(8);
    h.b.push_back(char(DBUS_HEADER_FIELD_SIGNATURE)), h.Sig("g"), h.Sig("aa{sv}");
    h.Patch(fields, fieldsFrom);
    h.Align(8);
    return h.b + body;
}

DBusMessage *ReadIn(const std::string &wire) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage *msg = dbus_message_demarshal(wire.data(), int(wire.size()), &error);
    if (!msg) {
        std::fprintf(stderr, "hand-written message refused: %s\n", error.message);
        std::abort();
    }
    return msg;
}

void BM_MarshalByHandOnly(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(HandBody());
}
BENCHMARK(BM_MarshalByHandOnly)->Unit(benchmark::kMillisecond);

void BM_MarshalByHandReadIn(benchmark::State &state) {
    for (auto _ : state)
        dbus_message_unref(ReadIn(HandMessage(HandBody())));
}
BENCHMARK(BM_MarshalByHandReadIn)->Unit(benchmark::kMillisecond);

// A finished message copied, as a kept reply would be for each call.
void BM_CopyOfFinishedMessage(benchmark::State &state) {
    DBusMessage *done = LibraryWritten();
    for (auto _ : state) {
        DBusMessage *copy = dbus_message_copy(done);
        dbus_message_set_reply_serial(copy, 43);
        dbus_message_unref(copy);
    }
    dbus_message_unref(done);
}
BENCHMARK(BM_CopyOfFinishedMessage)->Unit(benchmark::kMillisecond);

// The hand-written bytes are the bus library's own, or the figures above compare nothing.
std::string BodyOf(DBusMessage *msg) {
    char *wire = nullptr;
    int len = 0;
    dbus_message_marshal(msg, &wire, &len);
    std::string all(wire, size_t(len));
    dbus_free(wire);
    // The body's length follows the four bytes of endianness, type, flags and version.
    std::uint32_t body = 0;
    for (int i = 0; i < 4; i++) {
        unsigned byte = static_cast<unsigned char>(all[size_t(all[0] == 'l' ? 4 + i : 7 - i)]);
        body |= byte << (8 * i);
    }
    return all.substr(all.size() - body);
}

void CheckSameBytes() {
    DBusMessage *lib = LibraryWritten();
    DBusMessage *hand = ReadIn(HandMessage(HandBody()));
    std::string a = BodyOf(lib), b = BodyOf(hand);
    std::printf("aa{sv} body of %d rows: %zu bytes; written by hand %s the library's\n", PEERS,
                a.size(), a == b ? "is byte for byte" : "DIFFERS FROM");
    dbus_message_unref(lib);
    dbus_message_unref(hand);
}
} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    CheckSameBytes();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
