// What the assistant dialog's page tests share: the chooser loaded with one account, the dialog opened from
// the identity menu, and short ways to read the page.
#pragma once

#include "../chooser_page/chooser_records.h"

#include <string>
#include <vector>

namespace quorix::pages::testing {

class DialogPageTest : public ::testing::Test {
protected:
    explicit DialogPageTest(PageHarness &harness) : h(harness) {}

    PageHarness &h;

    json value(const std::string &expression) {
        auto result = h.run("return " + expression + ";");
        EXPECT_TRUE(result) << expression << ": " << result.error();
        return result ? *result : json();
    }
    std::string text(const std::string &selector) {
        auto result = h.text(selector);
        EXPECT_TRUE(result) << selector << ": " << result.error();
        return result ? *result : std::string();
    }
    void click(const std::string &selector) { ASSERT_TRUE(h.click(selector)) << selector; }
    bool wait_for(const std::string &expression) { return h.wait_for(expression); }
    bool is_hidden(const std::string &selector) {
        return value("document.querySelector(" + js(selector) + ").hidden") == true;
    }
    bool is_disabled(const std::string &selector) {
        return value("document.querySelector(" + js(selector) + ").disabled") == true;
    }
    bool has_error_mark(const std::string &selector) {
        return value("document.querySelector(" + js(selector) + ").hasAttribute('data-error')") == true;
    }
    std::vector<std::string> texts(const std::string &selector) {
        return value("[...document.querySelectorAll(" + js(selector) + ")].map((n) => n.textContent)");
    }
    // Waits for the element's text to read `expected`; reports what it read instead.
    void expect_text(const std::string &selector, const std::string &expected) {
        EXPECT_TRUE(wait_for("document.querySelector(" + js(selector) + ")?.textContent === " + js(expected)))
            << selector << " reads: " << text(selector) << "\nexpected: " << expected;
    }
    void expect_dialog_status(const std::string &expected, bool error) {
        expect_text("#assistant-dialog-status", expected);
        EXPECT_EQ(has_error_mark("#assistant-dialog-status"), error) << expected;
    }

    // Loads the chooser and waits until it has acted on the state.
    void load(const json &state) {
        h.native().answer("desktop_get_state", state);
        ASSERT_TRUE(h.open("index.html"));
        ASSERT_TRUE(wait_for("document.getElementById('status').textContent !== 'Loading profiles\\u2026'"));
    }
    // Manage in the identity menu of the one active account.
    void open_dialog() {
        click("#identity");
        click("#identity-manage-assistant");
        ASSERT_TRUE(wait_for("!document.getElementById('assistant-dialog').hidden"));
    }
    bool dialog_open() { return !is_hidden("#assistant-dialog"); }
};

}  // namespace quorix::pages::testing
