#include "auth/records.h"

namespace quorix::auth {

namespace {

using json::Decoding;
using json::Fields;
using json::Value;

AuthorityAuthorization read_authorization(Decoding &decoding, const Value &value) {
    Fields in(decoding, value);
    AuthorityAuthorization a;
    a.rbac_available = in.boolean("rbacAvailable");
    a.allow_all = in.boolean("allowAll");
    a.permission_keys = in.text_list("permissionKeys");
    return a;
}

AuthorityProfile read_profile(Decoding &decoding, const Value &value) {
    Fields in(decoding, value);
    AuthorityProfile p;
    p.catalog_version = in.u8("catalogVersion");
    p.entitlement_keys = in.text_list("entitlementKeys");
    p.experience_groups = in.text_list("experienceGroups");
    return p;
}

AuthorityPrincipal read_principal(Decoding &decoding, const Value &value) {
    Fields in(decoding, value);
    AuthorityPrincipal p;
    p.id = in.text("id");
    p.email = in.text_or("email", "");
    p.label = in.text("label");
    p.membership_role = in.text("membershipRole");
    return p;
}

}  // namespace

AuthorityData read_authority_data(Decoding &decoding, const Value &value) {
    Fields in(decoding, value);
    AuthorityData a;
    a.id = in.text("id");
    a.name = in.text("name");
    a.vertical = in.text("vertical");
    a.read_only = in.boolean("readOnly");
    a.scopes = in.text_list("scopes");
    a.authorization = in.record("authorization", read_authorization);
    a.profile = in.record("profile", read_profile);
    a.principal = in.nullable_record("principal", read_principal);
    return a;
}

}  // namespace quorix::auth
