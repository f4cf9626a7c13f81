// The Secret Service layer when no service answers: every call fails with its sentence, never hangs.
//
// Run twice by CTest: once with the session bus address pointing at nothing, and once on a private bus
// where this program itself owns the service's name and drops every call it receives, so that only the
// time limit ends a call.
#include <memory>
#include <string>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "keychain/keychain.h"
#include "secret_service/secret_service_store.h"

using namespace quorix;
using namespace std::chrono_literals;

namespace {

// Checks the error texts a Keychain gives when the store below it cannot complete a call; this
// helper builds such a Keychain with a chosen time limit. The first test expects a failure with
// some reason, the second expects the exact time-out text. For the second, SilentSecretService
// takes the service's bus name on a connection of its own and discards incoming calls, so it has
// to own the name before the first Keychain call and stay alive until the last. The final test
// checks the wording of the limit and needs no bus.
keychain::Keychain keychain_with_limit(std::chrono::milliseconds limit) {
    return keychain::Keychain(std::make_shared<secret_service::SecretServiceStore>(
        secret_service::SecretServiceOptions{.time_limit = limit}));
}

// The reason after the colon is left open but must not be empty: an error of exactly the sentence
// plus ": " passes the first check and fails the second.
void expect_failure_starting(const std::string &error, const std::string &sentence) {
    EXPECT_TRUE(error.starts_with(sentence + ": ")) << error;
    EXPECT_GT(error.size(), sentence.size() + 2) << error;
}

TEST(NoSecretService, EveryCallFailsWithItsSentence) {
    auto keychain = keychain_with_limit(5s);
    auto read = keychain.get_token("p");
    ASSERT_FALSE(read.ok());
    expect_failure_starting(read.error(), "Could not read the Quorix credential from Keychain");
    auto stored = keychain.set_refresh_token("p", "t");
    ASSERT_FALSE(stored.ok());
    expect_failure_starting(stored.error(), "Could not store the Quorix refresh credential in Keychain");
    auto removed = keychain.delete_personal_token("p");
    ASSERT_FALSE(removed.ok());
    expect_failure_starting(removed.error(), "Could not remove the Quorix personal credential from Keychain");
}

// Owns org.freedesktop.secrets on the session bus and never answers a call.
class SilentSecretService {
public:
    // A constructor cannot return an error, so a failed step records its text in problem_ and
    // leaves owner_ false. The test has to ask owns_the_name() before it relies on the silence.
    SilentSecretService() {
        GError *error = nullptr;
        gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!address) {
            note(error);
            return;
        }
        // Opens a separate connection, since g_bus_get_sync would hand out the one shared by the
        // process and the filter would then sit on that. The message bus flag makes GDBus send the
        // Hello that a bus demands before other calls, such as RequestName below.
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
        if (!connection_) {
            note(error);
            return;
        }
        // Installed before the name is requested, so no call can arrive under the name while
        // nothing drops it. GDBus runs filters in its own worker thread, so calls are dropped even
        // while the test's thread is blocked in a Keychain call.
        g_dbus_connection_add_filter(connection_, drop_calls, nullptr, nullptr);
        // With the do-not-queue flag a name that is already taken gives a refusal at once, and not
        // a place in the queue behind the present owner.
        GVariant *reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (!reply) {
            note(error);
            return;
        }
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        owner_ = result == 1;  // primary owner
    }
    ~SilentSecretService() {
        if (connection_) g_object_unref(connection_);
    }

    bool owns_the_name() const { return owner_; }
    const std::string &problem() const { return problem_; }

private:
    // GDBus hands the filter ownership of the message. Returning null swallows it, so it must be
    // released here; returning it passes it on. Replies have another message type and go through,
    // without which the RequestName call would not get its answer.
    static GDBusMessage *drop_calls(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer) {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }
    // Takes ownership of the error: the text is copied into problem_ before the error is freed.
    void note(GError *error) {
        problem_ = error ? error->message : "unknown";
        if (error) g_error_free(error);
    }

    GDBusConnection *connection_ = nullptr;
    bool owner_ = false;
    std::string problem_;
};

TEST(SilentSecretService, EveryCallEndsAtItsTimeLimit) {
    SilentSecretService service;
    // Without the name, the calls below could fail for a reason other than the time limit.
    ASSERT_TRUE(service.owns_the_name()) << service.problem();

    auto keychain = keychain_with_limit(300ms);
    const std::string late = "the Secret Service did not answer within 300 milliseconds";
    auto read = keychain.get_token("p");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "Could not read the Quorix credential from Keychain: " + late);
    auto stored = keychain.set_token("p", "t");
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), "Could not store the Quorix credential in Keychain: " + late);
    auto removed = keychain.delete_token("p");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "Could not remove the Quorix credential from Keychain: " + late);
    // A call that timed out does not hold up the next one.
    auto again = keychain.get_personal_token("q");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "Could not read the Quorix personal credential from Keychain: " + late);
}

TEST(TimeOutError, NamesTheLimit) {
    // Whole seconds are given in seconds, with the singular for 1. A limit of 1500 ms is not a
    // whole number of seconds, so it stays in milliseconds, as the 300 ms above do.
    EXPECT_EQ(secret_service::time_out_error(5s), "the Secret Service did not answer within 5 seconds");
    EXPECT_EQ(secret_service::time_out_error(1s), "the Secret Service did not answer within 1 second");
    EXPECT_EQ(secret_service::time_out_error(1500ms), "the Secret Service did not answer within 1500 milliseconds");
}

}  // namespace
