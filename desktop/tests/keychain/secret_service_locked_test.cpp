// A locked keyring whose unlock prompt cannot open (no display): reads and deletes of its items fail, and
// are never answered as "no token" or "deleted". Its own program, since the keyring stays locked.
#include <memory>
#include <string>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "keychain/keychain.h"
#include "secret_service/secret_service_store.h"

using namespace quorix;

namespace {

// Locks the default collection through the Secret Service's own Lock method; answers the error text.
std::string lock_default_collection() {
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return error->message;
    auto call = [&](const char *method, GVariant *arguments, const char *reply_type) {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                           "org.freedesktop.Secret.Service", method, arguments,
                                           G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    };
    std::string problem;
    if (GVariant *alias = call("ReadAlias", g_variant_new("(s)", "default"), "(o)")) {
        const gchar *collection = nullptr;
        g_variant_get(alias, "(&o)", &collection);
        const gchar *paths[] = {collection};
        GVariant *locked = call("Lock", g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), "(aoo)");
        if (locked)
            g_variant_unref(locked);
        else
            problem = error->message;
        g_variant_unref(alias);
    } else {
        problem = error->message;
    }
    if (error) g_error_free(error);
    g_object_unref(bus);
    return problem;
}

TEST(LockedKeyring, ReadsAndDeletesOfItsItemsFail) {
    keychain::Keychain keychain(std::make_shared<secret_service::SecretServiceStore>());
    ASSERT_TRUE(keychain.set_token("locked-1", "access").ok());
    ASSERT_TRUE(keychain.set_personal_token("locked-1", "personal").ok());
    ASSERT_EQ(lock_default_collection(), "");

    const std::string locked = "the keyring holding it is locked";
    auto read = keychain.get_token("locked-1");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "Could not read the Quorix credential from Keychain: " + locked);
    auto removed = keychain.delete_personal_token("locked-1");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "Could not remove the Quorix personal credential from Keychain: " + locked);
    auto stored = keychain.set_token("locked-2", "access");
    ASSERT_FALSE(stored.ok());
    EXPECT_TRUE(stored.error().starts_with("Could not store the Quorix credential in Keychain: ")) << stored.error();

    // What was never stored is still simply absent.
    auto absent = keychain.get_token("never-stored");
    ASSERT_TRUE(absent.ok()) << absent.error();
    EXPECT_FALSE(*absent);
    EXPECT_TRUE(keychain.delete_token("never-stored").ok());
}

}  // namespace
