// The chooser's connections module: what the page decides about saved connections, as pure functions of
// the records `desktop_get_state` answers. Nothing here keeps state, touches the page or calls native code,
// so every rule can be checked on plain records.

// The desktop pack table: (scope, permission) rows that decide whether a workspace has a Desktop
// experience. The build writes the rows in from desktop/data/desktop_packs.json, the table the runtime
// counts packs with, so the page and the runtime cannot disagree.
export const DESKTOP_PACKS = Object.freeze(@DESKTOP_PACKS@.map((row) => Object.freeze(row)));

const RECORDER_FILING_SCOPE = "meetings:write";
const MIDDLE_DOT = " \u00b7 ";

function text(value) {
  return typeof value === "string" ? value : "";
}

// Missing or non-list scopes and permission keys count as empty.
function list(value) {
  return Array.isArray(value) ? value : [];
}

function counted(count, singular, plural) {
  return `${count} ${count === 1 ? singular : plural}`;
}

function upperFirst(value) {
  const [first = "", ...rest] = Array.from(value);
  return first.toUpperCase() + rest.join("");
}

function holdsPermission(profile, permission) {
  return profile.permissionAllowAll === true || list(profile.permissionKeys).includes(permission);
}

export function desktopPackCount(profile) {
  const scopes = list(profile && profile.scopes);
  return DESKTOP_PACKS.filter((pack) => scopes.includes(pack.scope) && holdsPermission(profile, pack.permission))
    .length;
}

export function supportsDesktop(profile) {
  return desktopPackCount(profile) > 0;
}

export function supportsRecorderFiling(profile) {
  return list(profile && profile.scopes).includes(RECORDER_FILING_SCOPE);
}

// ---- Expiry ----------------------------------------------------------------------------------------------
//
// The same RFC 3339 grammar as the native expiry test, so the page never offers a personal identity whose
// credential the launch would then drop: four-digit year, two-digit fields, "T" or "t", an optional
// fraction of at least one digit (digits past the ninth dropped), and a required offset, "Z", "z" or a
// signed hh:mm. Second 60 reads as the first instant of the next minute.
const RFC3339 =
  /^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;

// Days from 1970-01-01 to the proleptic Gregorian date (H. Hinnant's days_from_civil). Date.UTC is not
// used: it reads the years 0 to 99 as 1900 to 1999.
function daysFromCivil(year, month, day) {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yearOfEra = y - era * 400;
  const dayOfYear = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const dayOfEra = yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

function daysInMonth(year, month) {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

// { seconds, nanoseconds } since the epoch, or null when the text is not such a date-time.
function parseRfc3339(value) {
  if (typeof value !== "string") return null;
  const match = RFC3339.exec(value);
  if (!match) return null;
  const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  if (hour > 23 || minute > 59 || second > 60) return null;
  let offsetMinutes = 0;
  if (!match[8]) {
    const offsetHour = Number(match[10]);
    const offsetMinute = Number(match[11]);
    if (offsetHour > 23 || offsetMinute > 59) return null;
    offsetMinutes = (match[9] === "-" ? -1 : 1) * (offsetHour * 60 + offsetMinute);
  }
  const fraction = (match[7] || "").slice(0, 9).padEnd(9, "0");
  const seconds =
    daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
  return { seconds, nanoseconds: Number(fraction) };
}

export function credentialIsCurrent(record, now = Date.now()) {
  const expiry = parseRfc3339(record && record.expiresAt);
  if (!expiry) return false;
  const nowMs = now instanceof Date ? now.getTime() : Number(now);
  if (!Number.isFinite(nowMs)) return false;
  const nowSeconds = Math.floor(nowMs / 1000);
  const nowNanoseconds = Math.round((nowMs - nowSeconds * 1000) * 1e6);
  if (expiry.seconds !== nowSeconds) return expiry.seconds > nowSeconds;
  return expiry.nanoseconds > nowNanoseconds;
}

// ---- Labels ----------------------------------------------------------------------------------------------

export function accessSummary(profile) {
  const role = upperFirst(text(profile && profile.role) || "member");
  return `${role}${MIDDLE_DOT}${counted(desktopPackCount(profile), "pack", "packs")}`;
}

function accountLabelOf(email, label) {
  return email !== "" ? email : label;
}

// One entry per distinct user id across personal identities and workspace profiles, ordered by account
// label under the user's locale collation.
export function connectedIdentities(profiles, identities = []) {
  const entries = new Map();
  for (const identity of list(identities)) {
    if (entries.has(identity.userId)) continue;
    const email = text(identity.userEmail).trim();
    entries.set(identity.userId, {
      ...identity,
      accountLabel: accountLabelOf(email, text(identity.userLabel)),
      workspaceCount: 0,
      personalConnected: true,
    });
  }
  for (const profile of list(profiles)) {
    const email = text(profile.userEmail).trim();
    const entry = entries.get(profile.userId);
    if (entry) {
      entry.workspaceCount += 1;
      if (text(entry.userEmail).trim() === "" && email !== "") {
        entry.userEmail = email;
        entry.accountLabel = email;
      }
      continue;
    }
    entries.set(profile.userId, {
      userId: profile.userId,
      userEmail: email,
      userLabel: text(profile.userLabel),
      accountLabel: accountLabelOf(email, text(profile.userLabel)),
      workspaceCount: 1,
      personalConnected: false,
    });
  }
  const collator = new Intl.Collator();
  return [...entries.values()].sort((a, b) => collator.compare(a.accountLabel, b.accountLabel));
}

export function identitySummary(profiles, identities = []) {
  const accounts = connectedIdentities(profiles, identities);
  if (accounts.length === 0) {
    return {
      title: "No Quorix account connected",
      detail: "Connect your account for Zuli, or add a business workspace.",
    };
  }
  if (accounts.length === 1) {
    const [account] = accounts;
    const parts = [];
    const userLabel = text(account.userLabel);
    if (userLabel !== "" && userLabel !== account.accountLabel) parts.push(userLabel);
    parts.push(account.personalConnected ? "Personal assistant connected" : "Workspace access only");
    parts.push(counted(account.workspaceCount, "workspace", "workspaces"));
    return { title: `Connected as ${account.accountLabel}`, detail: parts.join(MIDDLE_DOT) };
  }
  return {
    title: `${accounts.length} Quorix identities connected`,
    detail: `${counted(list(profiles).length, "workspace", "workspaces")} on this Mac`,
  };
}

export function filterProfilesForIdentity(profiles, userId) {
  if (userId === null || userId === undefined) return [...list(profiles)];
  return list(profiles).filter((profile) => profile.userId === userId);
}

// ---- Confirmations ---------------------------------------------------------------------------------------

export function removalPrompt(profile) {
  return (
    `Remove ${text(profile.workspaceLabel)} from this Mac? ` +
    "Its Quorix membership and saved conversations will not be deleted."
  );
}

export function signOutPrompt(identity) {
  const assistant = identity.personalConnected ? "the personal assistant connection and " : "";
  const connections = counted(identity.workspaceCount, "workspace connection", "workspace connections");
  return (
    `Sign out ${identity.accountLabel} from this Mac? ` +
    `This removes ${assistant}${connections} and their local credentials. ` +
    "Cloud memories, Quorix memberships, and saved conversations will not be deleted."
  );
}
