// The context chooser: lists the local Developer context and every saved workspace connection, grouped by
// connected Quorix account, and lets the user connect, open, reconnect and remove them.
//
// Everything the page knows comes from `desktop_get_state`; it keeps no state across reloads but one
// local-storage key (the account whose assistant joins Developer). Cards are rebuilt on every render, so
// marks set on a card (needs-access, unavailable) last until the next render. Texts from the service, the
// store or an error are always inserted as text, never as markup. Overlapping work is prevented by
// disabling the control that started it; native calls are never cancelled.

import {
  accessSummary,
  connectedIdentities,
  credentialIsCurrent,
  filterProfilesForIdentity,
  identitySummary,
  removalPrompt,
  signOutPrompt,
  supportsDesktop,
  supportsRecorderFiling,
} from "./connections.js";

const PRODUCT_INITIAL = "Q";
const DEFAULT_ASSISTANT_NAME = "Zuli";
const ASSISTANT_USER_KEY = "quorix.personalAssistantUserId";
const MIDDLE_DOT = " \u00b7 ";

// ---- Page state --------------------------------------------------------------------------------------------

const query = new URLSearchParams(window.location.search);

const state = {
  profiles: [],
  identities: [],
  selectedUserId: null,
  dialogUserId: null,
  // Memory loads running; Refresh stays disabled until the last of them has answered.
  memoryLoads: 0,
  // The address of the last export's content, released when the next export is made.
  exportUrl: null,
  pollTimer: null,
  // Each authorization start gets a new number; answers of an older authorization's polls are dropped.
  authorization: 0,
  reconnectRequest: query.get("reconnect"),
  contextRequest: query.get("context"),
  profileRequest: query.get("profile"),
};

const $ = (id) => document.getElementById(id);
const elements = {
  openRecorder: $("open-recorder"),
  identitySwitcher: $("identity-switcher"),
  identity: $("identity"),
  identityAvatar: $("identity-avatar"),
  identityTitle: $("identity-title"),
  identityDetail: $("identity-detail"),
  identityMenu: $("identity-menu"),
  identityOptions: $("identity-options"),
  identityManage: $("identity-manage-assistant"),
  identityAdd: $("identity-add"),
  identitySignOut: $("identity-sign-out"),
  status: $("status"),
  developerContexts: $("developer-contexts"),
  workspaceContexts: $("workspace-contexts"),
  authorization: $("authorization"),
  authorizationInstruction: $("authorization-instruction"),
  userCode: $("user-code"),
  authorizationStatus: $("authorization-status"),
  connect: $("connect"),
  assistantDialog: $("assistant-dialog"),
  assistantTitle: $("assistant-dialog-title"),
  assistantAccount: $("assistant-dialog-account"),
  assistantClose: $("assistant-dialog-close"),
  assistantEnabled: $("assistant-enabled"),
  assistantMemoryEnabled: $("assistant-memory-enabled"),
  assistantMemoryCapture: $("assistant-memory-capture"),
  assistantMemoryPaused: $("assistant-memory-paused"),
  assistantMemoryCount: $("assistant-memory-count"),
  assistantMemoryRefresh: $("assistant-memory-refresh"),
  assistantMemoryList: $("assistant-memory-list"),
  assistantExport: $("assistant-export"),
  assistantDeleteAll: $("assistant-delete-all"),
  assistantOnboardingDone: $("assistant-onboarding-done"),
  assistantStatus: $("assistant-dialog-status"),
};

// ---- Small helpers -----------------------------------------------------------------------------------------

function invoke(command, args = {}) {
  return window.quorix.invoke(command, args);
}

// A command fails with its error text; anything else thrown is shown by its message.
function errorText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

function text(value) {
  return typeof value === "string" ? value : "";
}

function counted(count, singular, plural) {
  return `${count} ${count === 1 ? singular : plural}`;
}

function firstLetter(value) {
  const [first = ""] = Array.from(text(value));
  return first.toUpperCase();
}

function assistantName(identity) {
  return text(identity && identity.assistantName) || DEFAULT_ASSISTANT_NAME;
}

function element(tag, className, content) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (content !== undefined) node.textContent = content;
  return node;
}

function setMark(node, name, on) {
  if (on) node.setAttribute(name, "");
  else node.removeAttribute(name);
}

function setStatus(message, isError = false) {
  elements.status.textContent = message;
  setMark(elements.status, "data-error", isError);
}

function readAssistantUser() {
  try {
    return window.localStorage.getItem(ASSISTANT_USER_KEY);
  } catch (_) {
    return null;
  }
}

function writeAssistantUser(userId) {
  try {
    if (userId === null || userId === undefined) window.localStorage.removeItem(ASSISTANT_USER_KEY);
    else window.localStorage.setItem(ASSISTANT_USER_KEY, userId);
  } catch (_) {
    // Without storage the choice is simply not remembered.
  }
}

// ---- Identity switcher -------------------------------------------------------------------------------------

function setIdentityMenuOpen(open) {
  elements.identityMenu.hidden = !open;
  elements.identity.setAttribute("aria-expanded", open ? "true" : "false");
}

function closeIdentityMenu() {
  setIdentityMenuOpen(false);
}

function activeIdentity(accounts) {
  if (state.selectedUserId !== null) return accounts.find((a) => a.userId === state.selectedUserId) || null;
  return accounts.length === 1 ? accounts[0] : null;
}

// `current`: the option of the active account, which says so.
function identityOption({ avatar, label, detail, active, current, onChoose }) {
  const option = element("button", "identity-option");
  option.type = "button";
  setMark(option, "data-active", active);
  if (active) option.setAttribute("aria-current", "true");
  option.append(element("span", "avatar", avatar));
  const copy = element("span", "option-copy");
  copy.append(element("span", "option-label", label), element("span", "option-detail", detail));
  option.append(copy);
  if (current) option.append(element("span", "option-current", "Current"));
  option.addEventListener("click", () => {
    closeIdentityMenu();
    onChoose();
  });
  return option;
}

function renderIdentity() {
  const accounts = connectedIdentities(state.profiles, state.identities);
  if (state.selectedUserId !== null && !accounts.some((a) => a.userId === state.selectedUserId)) {
    state.selectedUserId = null;
  }
  const selected = state.selectedUserId;
  const summary =
    selected === null
      ? identitySummary(state.profiles, state.identities)
      : identitySummary(
          filterProfilesForIdentity(state.profiles, selected),
          state.identities.filter((identity) => identity.userId === selected),
        );
  elements.identityTitle.textContent = summary.title;
  elements.identityDetail.textContent = summary.detail;

  const active = activeIdentity(accounts);
  let avatar = PRODUCT_INITIAL;
  if (active) avatar = firstLetter(active.userLabel) || PRODUCT_INITIAL;
  else if (accounts.length > 1) avatar = String(accounts.length);
  elements.identityAvatar.textContent = avatar;

  const options = [];
  if (accounts.length > 1) {
    options.push(
      identityOption({
        avatar: "A",
        label: "All connected users",
        detail:
          counted(state.identities.length, "assistant account", "assistant accounts") +
          MIDDLE_DOT +
          counted(state.profiles.length, "workspace", "workspaces"),
        active: selected === null,
        current: false,
        onChoose: () => {
          state.selectedUserId = null;
          renderChooser();
          setStatus("Showing workspaces for all connected users.");
        },
      }),
    );
  }
  for (const account of accounts) {
    const access = account.personalConnected ? `${assistantName(account)} connected` : "Workspace access only";
    const isActive = active !== null && account.userId === active.userId;
    options.push(
      identityOption({
        avatar: firstLetter(account.userLabel) || PRODUCT_INITIAL,
        label: account.accountLabel,
        detail: access + MIDDLE_DOT + counted(account.workspaceCount, "workspace", "workspaces"),
        active: isActive,
        current: isActive,
        onChoose: () => {
          state.selectedUserId = account.userId;
          renderChooser();
          setStatus(`Showing ${account.accountLabel}'s workspaces.`);
        },
      }),
    );
  }
  elements.identityOptions.replaceChildren(...options);

  elements.identitySignOut.hidden = active === null;
  elements.identitySignOut.textContent = active ? `Sign out ${active.accountLabel} from this Mac` : "";
  const manageable = active !== null && active.personalConnected;
  elements.identityManage.hidden = !manageable;
  elements.identityManage.textContent = manageable
    ? active.assistantName
      ? `Manage ${active.assistantName}`
      : "Manage personal assistant"
    : "";
}

// ---- Cards -------------------------------------------------------------------------------------------------

function cardButton({ avatar, title, line, tag, className }) {
  const card = element("button", `card ${className}`);
  card.type = "button";
  const avatarNode = element("span", "card-avatar", avatar);
  avatarNode.setAttribute("aria-hidden", "true");
  const copy = element("span", "card-copy");
  copy.append(element("span", "card-title", title), element("span", "card-line", line));
  card.append(avatarNode, copy, element("span", "card-tag", tag));
  return card;
}

function setCardTag(card, tag) {
  card.querySelector(".card-tag").textContent = tag;
}

function profileOwner(profile) {
  return text(profile.userEmail) || text(profile.userLabel);
}

function offerReconnect(card, profile) {
  setMark(card, "data-needs-access", true);
  setCardTag(card, "Reconnect");
  setStatus(
    `${profile.workspaceLabel} needs to be reconnected. Your saved workspace and conversations are still here.`,
    true,
  );
}

function explainUnavailable(card, profile) {
  setMark(card, "data-unavailable", true);
  setCardTag(card, "Not available");
  setStatus(`${profile.workspaceLabel} is available in Quorix Operations, but does not have a Desktop experience yet.`);
}

async function activateProfile(card, profile) {
  const label = profile.workspaceLabel;
  card.disabled = true;
  elements.connect.disabled = true;
  if (card.hasAttribute("data-recorder-only")) {
    setStatus(`Opening Recorder for ${label}…`);
    try {
      await invoke("desktop_open_recorder", { preferredProfileId: profile.id });
      setStatus(`${label} is connected as a transcript filing destination.`);
    } catch (error) {
      setStatus(errorText(error), true);
    }
    card.disabled = false;
    elements.connect.disabled = false;
    return;
  }
  if (card.hasAttribute("data-needs-access")) {
    setStatus(`Starting secure reauthorization for ${label}…`);
    await beginAuthorization("workspace", label, false);
    card.disabled = elements.connect.disabled;
    return;
  }
  setStatus(`Opening ${label}…`);
  try {
    // On success the shell replaces this page; the cards stay disabled until then.
    await invoke("desktop_launch_profile", { profileId: profile.id });
  } catch (error) {
    const message = errorText(error);
    if (message.includes("connected again") || message.includes("expired")) offerReconnect(card, profile);
    else setStatus(message, true);
    card.disabled = false;
    elements.connect.disabled = false;
  }
}

function profileButton(profile) {
  const label = text(profile.workspaceLabel);
  const owner = profileOwner(profile);
  const card = cardButton({
    avatar: Array.from(label)[0]?.toUpperCase() ?? "",
    title: label,
    line: owner + MIDDLE_DOT + accessSummary(profile),
    tag: text(profile.vertical),
    className: "workspace-card",
  });
  card.dataset.profileId = text(profile.id);
  if (!supportsDesktop(profile)) {
    const copyLine = card.querySelector(".card-line");
    if (supportsRecorderFiling(profile)) {
      setMark(card, "data-recorder-only", true);
      card.title = `Open Quorix Recorder with ${label} selected for transcript filing`;
      copyLine.textContent = `${owner}${MIDDLE_DOT}Transcript filing`;
      setCardTag(card, "Recorder");
    } else {
      setMark(card, "data-unavailable", true);
      card.disabled = true;
      card.title = `${label} is available in Quorix Operations`;
      copyLine.textContent = `${owner}${MIDDLE_DOT}Use Quorix Operations`;
      setCardTag(card, "Not available");
    }
  }
  card.addEventListener("click", () => activateProfile(card, profile));
  return card;
}

async function removeProfile(profile) {
  const label = profile.workspaceLabel;
  if (!window.confirm(removalPrompt(profile))) return;
  setStatus(`Removing ${label} from this Mac…`);
  try {
    await invoke("desktop_remove_profile", { profileId: profile.id });
  } catch (error) {
    setStatus(errorText(error), true);
    return;
  }
  if (await refreshProfiles()) {
    setStatus(`${label} was removed from this Mac. Its Quorix membership and saved conversations were preserved.`);
  }
}

function profileConnection(profile) {
  const label = text(profile.workspaceLabel);
  const row = element("div", "connection workspace-connection");
  const card = profileButton(profile);
  const manage = element("div", "connection-manage");
  const disclosure = element("button", "disclosure", "•••");
  disclosure.type = "button";
  disclosure.setAttribute("aria-label", `Manage ${label} connection`);
  disclosure.setAttribute("aria-haspopup", "true");
  disclosure.setAttribute("aria-expanded", "false");
  const menu = element("div", "connection-menu");
  menu.hidden = true;
  const setOpen = (open) => {
    menu.hidden = !open;
    disclosure.setAttribute("aria-expanded", open ? "true" : "false");
  };
  disclosure.addEventListener("click", () => setOpen(menu.hidden));
  const reconnect = element("button", "menu-action", "Reconnect");
  reconnect.type = "button";
  reconnect.addEventListener("click", () => {
    setOpen(false);
    beginAuthorization("workspace", label, false);
  });
  const remove = element("button", "menu-action danger", "Remove from this Mac");
  remove.type = "button";
  remove.addEventListener("click", () => {
    setOpen(false);
    removeProfile(profile);
  });
  menu.append(reconnect, remove);
  manage.append(disclosure, menu);
  row.append(card, manage);
  return { row, card };
}

// ---- Developer card ----------------------------------------------------------------------------------------

// Which personal identity joins Developer, decided anew on every render and remembered in local storage.
function developerCompanion() {
  const available = state.identities.filter((identity) => credentialIsCurrent(identity));
  let active = null;
  if (state.selectedUserId !== null) {
    active = available.find((identity) => identity.userId === state.selectedUserId) || null;
  } else {
    const remembered = readAssistantUser();
    active =
      (remembered !== null && available.find((identity) => identity.userId === remembered)) ||
      (available.length === 1 ? available[0] : null);
  }
  const choiceNeeded = state.selectedUserId === null && active === null && available.length > 1;
  const assistantUserId = active && active.enabled === true ? active.userId : null;
  return { active, choiceNeeded, assistantUserId };
}

function developerConnection() {
  const companion = developerCompanion();
  writeAssistantUser(companion.assistantUserId);

  const row = element("div", "connection developer-connection");
  const card = cardButton({
    avatar: "</>",
    title: "Developer",
    line: "This Mac · Full local access",
    tag: "Local",
    className: "developer-card",
  });
  card.addEventListener("click", async () => {
    card.disabled = true;
    elements.connect.disabled = true;
    setStatus("Opening Developer on this Mac…");
    try {
      await invoke("desktop_launch_developer", { assistantUserId: companion.assistantUserId });
    } catch (error) {
      setStatus(errorText(error), true);
      card.disabled = false;
      elements.connect.disabled = false;
    }
  });

  const companionRow = element("div", "companion");
  const copy = element("div", "companion-copy");
  const hint = element("span", "companion-hint");
  copy.append(element("span", "companion-title", "Quorix assistant"), hint);
  const toggleLabel = element("label", "toggle");
  const toggle = element("input");
  toggle.type = "checkbox";
  toggle.setAttribute("role", "switch");
  toggle.setAttribute("aria-label", "Enable Quorix assistant in Developer");
  const toggleState = element("span", "toggle-state");
  toggleLabel.append(toggle, toggleState);
  const account = element("button", "companion-account", companion.choiceNeeded ? "Choose account" : "Connect account");
  account.type = "button";
  companionRow.append(copy, toggleLabel, account);

  // The controls from the companion decision; `enabled` of the active identity sets the toggle.
  const refresh = () => {
    const active = companion.active;
    const on = active !== null && active.enabled === true;
    toggle.checked = on;
    toggle.disabled = active === null;
    toggleState.textContent = active === null ? "Not connected" : on ? "On" : "Off";
    account.hidden = active !== null;
    if (active === null) {
      hint.textContent = companion.choiceNeeded
        ? "Choose which Quorix account Zuli should follow."
        : "Connect your Quorix account for private voice and memory.";
    } else if (on) {
      hint.textContent = `${assistantName(active)} follows ${text(active.userEmail)}. Developer stays local.`;
    } else {
      hint.textContent = `Personal assistant is paused for ${text(active.userEmail)}.`;
    }
  };
  refresh();

  toggle.addEventListener("change", async () => {
    const active = companion.active;
    if (active === null) return;
    const enabled = toggle.checked;
    toggle.disabled = true;
    let answered;
    try {
      answered = await invoke("desktop_update_personal_assistant", { userId: active.userId, enabled });
    } catch (error) {
      refresh();
      setStatus(errorText(error), true);
      return;
    }
    replaceIdentity(answered);
    writeAssistantUser(answered.enabled === true ? answered.userId : null);
    renderChooser();
    setStatus(
      answered.enabled === true
        ? `${assistantName(answered)} is ready for ${text(answered.userEmail)}.`
        : `Personal assistant paused for ${text(answered.userEmail)}.`,
    );
  });

  account.addEventListener("click", (event) => {
    // Opening the identity menu must not reach the page-level handler that closes it again.
    event.stopPropagation();
    if (companion.choiceNeeded) {
      setIdentityMenuOpen(true);
      setStatus("Choose the Quorix account whose personal assistant should join Developer.");
    } else {
      beginAuthorization("personal", null, true);
    }
  });

  row.append(card, companionRow);
  return { row, card };
}

function replaceIdentity(identity) {
  const at = state.identities.findIndex((existing) => existing.userId === identity.userId);
  if (at >= 0) state.identities[at] = identity;
  else state.identities.push(identity);
}

// ---- Chooser -----------------------------------------------------------------------------------------------

function renderChooser() {
  const accounts = connectedIdentities(state.profiles, state.identities);
  if (state.selectedUserId !== null && !accounts.some((a) => a.userId === state.selectedUserId)) {
    state.selectedUserId = null;
  }
  const developer = developerConnection();
  elements.developerContexts.replaceChildren(developer.row);
  const profileButtons = new Map();
  const rows = [];
  for (const profile of filterProfilesForIdentity(state.profiles, state.selectedUserId)) {
    const { row, card } = profileConnection(profile);
    rows.push(row);
    profileButtons.set(profile.id, card);
  }
  elements.workspaceContexts.replaceChildren(...rows);
  renderIdentity();
  return { developerButton: developer.card, profileButtons };
}

// ---- Device authorization ----------------------------------------------------------------------------------

function cancelPoll() {
  if (state.pollTimer !== null) {
    window.clearTimeout(state.pollTimer);
    state.pollTimer = null;
  }
}

function schedulePoll(run, intervalSeconds) {
  state.pollTimer = window.setTimeout(() => {
    state.pollTimer = null;
    pollAuthorization(run, intervalSeconds);
  }, intervalSeconds * 1000);
}

async function beginAuthorization(connectionType, workspaceLabel, switchAccount) {
  const personal = connectionType === "personal";
  elements.connect.disabled = true;
  if (workspaceLabel) setStatus(`Starting secure reauthorization for ${workspaceLabel}…`);
  else if (switchAccount) setStatus("Opening the Quorix account chooser…");
  else setStatus(`Starting secure Quorix ${personal ? "account" : "workspace"} authorization…`);
  cancelPoll();
  const run = ++state.authorization;
  let started;
  try {
    started = await invoke("desktop_begin_authorization", { connectionType, switchAccount });
  } catch (error) {
    if (run !== state.authorization) return;
    setStatus(errorText(error), true);
    elements.connect.disabled = false;
    return;
  }
  if (run !== state.authorization) return;
  elements.authorization.hidden = false;
  elements.authorizationInstruction.textContent = personal
    ? "Enter this one-time code after signing in. This connects your personal assistant without selecting a workspace."
    : "Enter this one-time code after signing in, then choose one workspace.";
  elements.userCode.textContent = text(started.userCode);
  elements.authorizationStatus.textContent = "Waiting for approval in your browser…";
  setStatus(
    personal
      ? "Approve your personal assistant in the browser window. No workspace will be selected."
      : "Choose a workspace in the browser window.",
  );
  schedulePoll(run, Number(started.interval));
}

async function pollAuthorization(run, intervalSeconds) {
  let answer;
  try {
    answer = await invoke("desktop_poll_authorization");
  } catch (error) {
    if (run !== state.authorization) return;
    const message = errorText(error);
    elements.authorizationStatus.textContent = message;
    setStatus(message, true);
    elements.connect.disabled = false;
    return;
  }
  if (run !== state.authorization) return;
  if (answer && answer.status === "pending") {
    schedulePoll(run, intervalSeconds);
    return;
  }
  elements.authorization.hidden = true;
  elements.connect.disabled = false;
  const personal = answer.connectionType === "personal";
  const granted = (personal ? answer.identity : answer.profile) || {};
  state.selectedUserId = granted.userId ?? null;
  if (personal && granted.enabled === true) writeAssistantUser(granted.userId);
  await refreshProfiles();
  if (personal && granted.onboardingState !== "completed") {
    const reloaded = state.identities.find((identity) => identity.userId === granted.userId);
    if (reloaded) openAssistantDialog(reloaded.userId);
  }
}

// ---- Loading and launch requests ---------------------------------------------------------------------------

function clearLaunchRequest() {
  state.reconnectRequest = null;
  state.contextRequest = null;
  state.profileRequest = null;
  window.history.replaceState(window.history.state, "", window.location.pathname);
}

// Loads the state and renders it, then acts on the address's launch requests. Answers whether the state
// could be loaded.
async function refreshProfiles() {
  let snapshot;
  try {
    snapshot = await invoke("desktop_get_state");
  } catch (error) {
    renderChooser();
    setStatus(errorText(error), true);
    return false;
  }
  state.profiles = Array.isArray(snapshot && snapshot.profiles) ? snapshot.profiles : [];
  state.identities = Array.isArray(snapshot && snapshot.identities) ? snapshot.identities : [];

  const requestedId = state.reconnectRequest ?? state.profileRequest;
  const requested = requestedId === null ? undefined : state.profiles.find((p) => p.id === requestedId);
  if (requested) state.selectedUserId = requested.userId;

  const { developerButton, profileButtons } = renderChooser();
  elements.connect.textContent = "Add workspace";

  const reconnect = state.reconnectRequest;
  if (reconnect !== null) {
    clearLaunchRequest();
    const profile = state.profiles.find((p) => p.id === reconnect);
    const card = profile ? profileButtons.get(profile.id) : undefined;
    if (profile && card) {
      if (!supportsDesktop(profile)) {
        explainUnavailable(card, profile);
      } else {
        offerReconnect(card, profile);
        beginAuthorization("workspace", profile.workspaceLabel, false);
      }
      return true;
    }
  }
  if (state.contextRequest === "developer") {
    clearLaunchRequest();
    developerButton.click();
    return true;
  }
  if (state.profileRequest !== null) {
    const card = profileButtons.get(state.profileRequest);
    clearLaunchRequest();
    if (!card) {
      setStatus("That Quorix workspace is no longer connected. Choose another context or reconnect it.", true);
      return true;
    }
    if (!card.disabled) {
      card.click();
      return true;
    }
    // A card that cannot be opened ignores the request; the status line must not keep saying "Loading".
  }
  setStatus(
    state.profiles.length === 0
      ? "Choose Developer or connect your first Quorix workspace."
      : "Choose a local project or cloud workspace.",
  );
  return true;
}

// ---- Identity menu actions ---------------------------------------------------------------------------------

function currentActiveIdentity() {
  return activeIdentity(connectedIdentities(state.profiles, state.identities));
}

async function signOut() {
  const active = currentActiveIdentity();
  if (active === null) return;
  if (!window.confirm(signOutPrompt(active))) return;
  closeIdentityMenu();
  elements.connect.disabled = true;
  setStatus(`Signing out ${active.accountLabel} from this Mac…`);
  try {
    await invoke("desktop_remove_identity", { userId: active.userId });
    state.selectedUserId = null;
    if (await refreshProfiles()) {
      setStatus(
        `${active.accountLabel} was signed out from this Mac. ` +
          "Cloud memories, Quorix memberships, and saved conversations were preserved.",
      );
    }
  } catch (error) {
    setStatus(errorText(error), true);
  }
  elements.connect.disabled = false;
}

// ---- Assistant dialog --------------------------------------------------------------------------------------

// The modal layer in which the user manages one account's personal assistant: its settings, its memories, an
// export of the account's personal data and the deletion of every memory. Its controls act only while a
// dialog user is set. Answers that arrive after the dialog was closed, or opened for another account, still
// update the page's copy of their identity but no longer touch the dialog.

const CAPTURE_MESSAGES = {
  review: "Zuli will ask before saving suggested knowledge.",
  automatic: "Zuli may save safe personal facts automatically. Sensitive or conflicting facts still require review.",
  off: "New memory capture is off. Existing memories remain available.",
};

function dialogIdentity(userId = state.dialogUserId) {
  if (userId === null) return null;
  return state.identities.find((identity) => identity.userId === userId) || null;
}

function dialogShows(userId) {
  return state.dialogUserId !== null && state.dialogUserId === userId;
}

function setDialogStatus(message, isError = false) {
  elements.assistantStatus.textContent = message;
  setMark(elements.assistantStatus, "data-error", isError);
}

// The dialog's status for the account `userId`, when its dialog is still the one open.
function dialogStatusFor(userId, message, isError = false) {
  if (dialogShows(userId)) setDialogStatus(message, isError);
}

function syncAssistantDialog() {
  const identity = dialogIdentity();
  if (identity === null) return;
  const name = assistantName(identity);
  const completed = identity.onboardingState === "completed";
  elements.assistantTitle.textContent = completed ? `Personal assistant${MIDDLE_DOT}${name}` : `Meet ${name}`;
  elements.assistantAccount.textContent = text(identity.userEmail);
  elements.assistantEnabled.checked = identity.enabled === true;
  elements.assistantMemoryEnabled.checked = identity.memoryEnabled === true;
  elements.assistantMemoryCapture.value = text(identity.memoryCaptureMode);
  elements.assistantMemoryPaused.checked = identity.memoryPaused === true;
  const count = Number.isFinite(identity.memoryCount) ? identity.memoryCount : 0;
  elements.assistantMemoryCount.textContent = counted(count, "memory", "memories");
  elements.assistantOnboardingDone.textContent = completed ? "Done" : `Continue with ${name}`;
}

function openAssistantDialog(userId) {
  state.dialogUserId = userId;
  elements.assistantDialog.dataset.userId = userId;
  syncAssistantDialog();
  setDialogStatus("");
  elements.assistantDialog.hidden = false;
  elements.assistantClose.focus();
  loadPersonalMemories();
}

function closeAssistantDialog() {
  state.dialogUserId = null;
  delete elements.assistantDialog.dataset.userId;
  elements.assistantDialog.hidden = true;
}

function memoryDetail(memory) {
  const kind = (text(memory.kind) || "personal").replaceAll("_", " ");
  const updated = typeof memory.updatedAt === "string" ? new Date(memory.updatedAt) : null;
  if (updated === null || Number.isNaN(updated.getTime())) return kind;
  return `${kind}${MIDDLE_DOT}updated ${updated.toLocaleDateString(undefined, { dateStyle: "short" })}`;
}

function memoryAction(label, className, run) {
  const button = element("button", className, label);
  button.type = "button";
  button.addEventListener("click", () => run(button));
  return button;
}

function memoryRow(userId, memory) {
  const value = text(memory.value);
  const memoryId = text(memory.id);
  const row = element("div", "memory-row");
  row.dataset.memoryId = memoryId;
  const copy = element("div", "memory-copy");
  copy.append(element("strong", "memory-value", value), element("span", "memory-detail", memoryDetail(memory)));

  const promote = memoryAction("Copy to workspace\u2026", "menu-action memory-copy-action", async (button) => {
    button.disabled = true;
    dialogStatusFor(userId, `Preparing a review for \u201c${value}\u201d\u2026`);
    try {
      const created = await invoke("desktop_create_personal_workspace_promotion", { userId, memoryId });
      dialogStatusFor(
        userId,
        `Review code ${text(created && created.userCode)} opened in your browser. ` +
          "No workspace copy exists until you approve it there.",
      );
    } catch (error) {
      dialogStatusFor(userId, errorText(error), true);
    }
    button.disabled = false;
  });
  const forget = memoryAction("Forget", "menu-action danger memory-forget-action", async (button) => {
    button.disabled = true;
    dialogStatusFor(userId, `Forgetting \u201c${value}\u201d\u2026`);
    try {
      await invoke("desktop_forget_personal_memory", { userId, memoryId });
    } catch (error) {
      dialogStatusFor(userId, errorText(error), true);
      button.disabled = false;
      return;
    }
    // A reload that fails keeps its own error in the status line.
    if (await loadPersonalMemories(userId)) dialogStatusFor(userId, "Memory forgotten.");
  });
  const actions = element("div", "memory-actions");
  actions.append(promote, forget);
  row.append(copy, actions);
  return row;
}

// Loads the memories of `userId` (the dialog user by default) into the list. Answers whether they loaded.
async function loadPersonalMemories(userId = state.dialogUserId) {
  if (userId === null) return false;
  state.memoryLoads += 1;
  elements.assistantMemoryRefresh.disabled = true;
  if (dialogShows(userId)) {
    elements.assistantMemoryList.replaceChildren(element("p", "memory-empty", "Loading personal memories\u2026"));
  }
  let memories = null;
  let failure = null;
  try {
    const answered = await invoke("desktop_list_personal_memories", { userId });
    memories = Array.isArray(answered) ? answered : [];
  } catch (error) {
    failure = errorText(error);
  }
  state.memoryLoads -= 1;
  elements.assistantMemoryRefresh.disabled = state.memoryLoads > 0;
  if (memories === null) {
    if (dialogShows(userId)) {
      elements.assistantMemoryList.replaceChildren();
      setDialogStatus(failure, true);
    }
    return false;
  }
  const identity = dialogIdentity(userId);
  if (identity !== null) identity.memoryCount = memories.length;
  renderIdentity();
  if (dialogShows(userId)) {
    syncAssistantDialog();
    elements.assistantMemoryList.replaceChildren(
      ...(memories.length === 0
        ? [element("p", "memory-empty", "Nothing saved yet. Ask Zuli to remember something when you want it kept.")]
        : memories.map((memory) => memoryRow(userId, memory))),
    );
  }
  return true;
}

function settingsMessage(change) {
  if ("enabled" in change) return change.enabled ? "Zuli is enabled." : "Zuli is paused. Developer remains available.";
  if ("memoryEnabled" in change) {
    return change.memoryEnabled ? "Personal memory is enabled." : "Personal memory is disabled.";
  }
  if ("memoryCaptureMode" in change) return CAPTURE_MESSAGES[change.memoryCaptureMode] || "Memory capture updated.";
  return change.memoryPaused ? "Private session is on. Recall and saving are paused." : "Private session is off.";
}

// Sends one changed setting of the dialog user.
async function updateAssistantSettings(change) {
  const userId = state.dialogUserId;
  if (userId === null) return;
  setDialogStatus("Saving\u2026");
  let answered;
  try {
    answered = await invoke("desktop_update_personal_assistant", { userId, ...change });
  } catch (error) {
    if (dialogShows(userId)) {
      // The page's copy is unchanged: the control goes back to its former value.
      syncAssistantDialog();
      setDialogStatus(errorText(error), true);
    }
    return;
  }
  replaceIdentity(answered);
  if (dialogShows(userId)) syncAssistantDialog();
  renderChooser();
  if ("enabled" in change) writeAssistantUser(answered.enabled === true ? answered.userId : null);
  dialogStatusFor(userId, settingsMessage(change));
}

function saveDownload(name, content, type) {
  if (state.exportUrl !== null) URL.revokeObjectURL(state.exportUrl);
  state.exportUrl = URL.createObjectURL(new Blob([content], { type }));
  const link = element("a");
  link.href = state.exportUrl;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
}

async function exportAssistantData() {
  const userId = state.dialogUserId;
  if (userId === null) return;
  elements.assistantExport.disabled = true;
  setDialogStatus("Preparing your export\u2026");
  try {
    const exported = await invoke("desktop_export_personal_memories", { userId });
    // Named by the UTC date, whatever the local one.
    const date = new Date().toISOString().slice(0, 10);
    saveDownload(
      `quorix-personal-assistant-${date}.json`,
      typeof exported === "string" ? exported : JSON.stringify(exported),
      "application/json",
    );
    dialogStatusFor(userId, "Export downloaded.");
  } catch (error) {
    dialogStatusFor(userId, errorText(error), true);
  }
  elements.assistantExport.disabled = false;
}

async function deleteAllMemories() {
  const userId = state.dialogUserId;
  if (userId === null) return;
  if (!window.confirm("Delete every personal memory saved for this Quorix account? This cannot be undone.")) return;
  elements.assistantDeleteAll.disabled = true;
  setDialogStatus("Deleting personal memories\u2026");
  try {
    await invoke("desktop_delete_all_personal_memories", { userId });
    if (await loadPersonalMemories(userId)) dialogStatusFor(userId, "All personal memories were deleted.");
  } catch (error) {
    dialogStatusFor(userId, errorText(error), true);
  }
  elements.assistantDeleteAll.disabled = false;
}

function finishOnboarding() {
  const identity = dialogIdentity();
  closeAssistantDialog();
  if (identity !== null && identity.onboardingState !== "completed") {
    setStatus(`${assistantName(identity)} will introduce herself and learn what to call you when you start talking.`);
  }
}

// ---- Wiring ------------------------------------------------------------------------------------------------

elements.identity.addEventListener("click", () => setIdentityMenuOpen(elements.identityMenu.hidden));
document.addEventListener("click", (event) => {
  if (!elements.identityMenu.hidden && !elements.identitySwitcher.contains(event.target)) closeIdentityMenu();
});
document.addEventListener("keydown", (event) => {
  if (event.key !== "Escape") return;
  if (!elements.assistantDialog.hidden) closeAssistantDialog();
  else if (!elements.identityMenu.hidden) closeIdentityMenu();
});
elements.assistantClose.addEventListener("click", () => closeAssistantDialog());
elements.assistantDialog.addEventListener("click", (event) => {
  if (event.target === elements.assistantDialog) closeAssistantDialog();
});
elements.assistantEnabled.addEventListener("change", () =>
  updateAssistantSettings({ enabled: elements.assistantEnabled.checked }),
);
elements.assistantMemoryEnabled.addEventListener("change", () =>
  updateAssistantSettings({ memoryEnabled: elements.assistantMemoryEnabled.checked }),
);
elements.assistantMemoryCapture.addEventListener("change", () =>
  updateAssistantSettings({ memoryCaptureMode: elements.assistantMemoryCapture.value }),
);
elements.assistantMemoryPaused.addEventListener("change", () =>
  updateAssistantSettings({ memoryPaused: elements.assistantMemoryPaused.checked }),
);
elements.assistantMemoryRefresh.addEventListener("click", () => loadPersonalMemories());
elements.assistantExport.addEventListener("click", () => exportAssistantData());
elements.assistantDeleteAll.addEventListener("click", () => deleteAllMemories());
elements.assistantOnboardingDone.addEventListener("click", () => finishOnboarding());
elements.identitySignOut.addEventListener("click", () => signOut());
elements.identityManage.addEventListener("click", () => {
  const active = currentActiveIdentity();
  closeIdentityMenu();
  if (active !== null && active.personalConnected) openAssistantDialog(active.userId);
});
elements.identityAdd.addEventListener("click", () => {
  closeIdentityMenu();
  beginAuthorization("personal", null, true);
});
elements.connect.addEventListener("click", () => beginAuthorization("workspace", null, false));
elements.openRecorder.addEventListener("click", async () => {
  elements.openRecorder.disabled = true;
  try {
    await invoke("desktop_open_recorder");
  } catch (error) {
    setStatus(errorText(error), true);
  }
  elements.openRecorder.disabled = false;
});

refreshProfiles();
