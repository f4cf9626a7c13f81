// The recorder: names, starts and stops a recording through the native recorder commands, shows the live
// level, clock and transcript from the engine's events, plays the saved audio back with the transcript
// following it, and files the transcript to a connected workspace.
//
// The page holds display state only; every decision about the engine, the model and the devices comes from
// the native side. Events sent before a subscription exists are lost, so the three subscriptions are made
// (and confirmed) before the first command. Overlapping actions are prevented only by disabling the control
// that would start them; native calls are never cancelled. Text from outside (transcripts, speaker labels,
// device and workspace names, meeting codes, error texts, paths) is always inserted as text, never as markup.

const BAR_COUNT = 35;
const SPEAKING_LEVEL = 0.075;
const COPIED_MS = 1200;
const UNTITLED = "Untitled recording";
const DEFAULT_SUFFIX = " · Default";
const INSTALLING_STATES = ["checking", "copying", "downloading", "verifying"];

const ENGINE_EVENT = "quorix-recorder-engine-event";
const FILING_TARGET_EVENT = "quorix-recorder-filing-target";
const LINK_STATUS_EVENT = "quorix-browser-link-status";

// ---- Page state --------------------------------------------------------------------------------------------

const page = {
  state: "loading", // "loading", "ready", "recording" or "stopping"; review is an overlay of "ready"
  elapsedSeconds: 0,
  timer: null,
  segmentCount: 0,
  // The engine's own count from its completion event, which includes segments it publishes after it.
  completedCount: null,
  lastAudioPath: "",
  engineReady: false,
  modelReady: false,
  modelInstallState: "",
  modelInstallPercent: 0,
  segments: [], // { row, start, end } in display order
  activeRow: null,
  filingTargets: [],
  filingBusy: false,
  filed: false,
  filedWorkspaceId: "",
  preferredFilingProfileId: new URLSearchParams(window.location.search).get("profile") ?? "",
  speaking: false,
  unsubscribe: [],
  copiedTimer: null,
};

const $ = (id) => document.getElementById(id);
const elements = {
  shell: document.querySelector("main.recorder-shell"),
  badge: $("engine-badge"),
  captureCard: $("capture-card"),
  wave: $("capture-wave"),
  kicker: $("capture-kicker"),
  status: $("capture-status"),
  timer: $("capture-timer"),
  detail: $("capture-detail"),
  name: $("recording-name"),
  recordToggle: $("record-toggle"),
  recordLabel: $("record-label"),
  error: $("recorder-error"),
  retry: $("retry-model"),
  audioSettings: $("audio-settings"),
  audioSummary: $("audio-summary"),
  microphoneDetail: $("microphone-detail"),
  microphone: $("microphone-device"),
  speakerDetail: $("speaker-detail"),
  speaker: $("speaker-device"),
  browserLink: $("browser-link"),
  browserLinkStatus: $("browser-link-status"),
  pairing: $("browser-link-pairing"),
  token: $("browser-link-token"),
  copyToken: $("copy-browser-link-token"),
  port: $("browser-link-port"),
  engineStatus: $("engine-status"),
  reviewCard: $("review-card"),
  reviewTitle: $("review-title"),
  reviewSegments: $("review-segments"),
  audio: $("review-audio"),
  playbackCurrent: $("playback-current"),
  reviewDuration: $("review-duration"),
  playbackOutput: $("playback-output"),
  reviewPath: $("review-path"),
  recordAgain: $("record-again"),
  openTranscript: $("open-transcript"),
  filingPanel: $("filing-panel"),
  filingTarget: $("filing-target"),
  filingDetail: $("filing-detail"),
  filingStatus: $("filing-status"),
  cancelFiling: $("cancel-filing"),
  confirmFiling: $("confirm-filing"),
  transcriptCard: $("transcript-card"),
  transcriptMode: $("transcript-mode"),
  transcriptCount: $("transcript-count"),
  feed: $("transcript-feed"),
  transcriptEmpty: $("transcript-empty"),
  privacyTitle: $("privacy-title"),
  privacyDetail: $("privacy-detail"),
};
const bars = [];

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

function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function finiteNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

// A byte count of the install event: a number (or numeric text); anything else counts as 0.
function byteCount(value) {
  const number = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return finiteNumber(number) && number > 0 ? number : 0;
}

function countText(count) {
  return `${count} ${count === 1 ? "segment" : "segments"}`;
}

function recordingTitle() {
  return elements.name.value.trim() || UNTITLED;
}

function formatElapsed(seconds) {
  const whole = Math.max(0, Math.floor(Number(seconds) || 0));
  const minutes = String(Math.floor(whole / 60)).padStart(2, "0");
  const rest = String(whole % 60).padStart(2, "0");
  return `${minutes}:${rest}`;
}

function setError(message) {
  elements.error.textContent = message;
  elements.error.hidden = message === "";
}

function markError(element, isError) {
  if (isError) element.dataset.error = "true";
  else delete element.dataset.error;
}

function setFilingStatus(message, isError = false) {
  elements.filingStatus.textContent = message;
  elements.filingStatus.hidden = message === "";
  markError(elements.filingStatus, isError && message !== "");
}

function setBadge(label, ready) {
  elements.badge.textContent = label;
  if (ready) elements.badge.dataset.ready = "true";
  else delete elements.badge.dataset.ready;
}

function setEngineStatus(message, isError) {
  elements.engineStatus.textContent = message;
  markError(elements.engineStatus, isError);
}

function reviewShown() {
  return !elements.reviewCard.hidden;
}

function selectedFilingTarget() {
  const index = elements.filingTarget.selectedIndex;
  return index >= 0 && index < page.filingTargets.length ? page.filingTargets[index] : null;
}

// The id of a device list's chosen option, or null when it has none.
function chosenDevice(select) {
  return select.selectedIndex >= 0 ? select.value : null;
}

// ---- Rendering ---------------------------------------------------------------------------------------------

function installing() {
  return INSTALLING_STATES.includes(page.modelInstallState);
}

function progressLabel() {
  switch (page.modelInstallState) {
    case "downloading":
      return `Downloading transcription model · ${page.modelInstallPercent}%`;
    case "copying":
      return "Importing transcription model";
    case "verifying":
      return "Verifying transcription model";
    default:
      return "Preparing local transcription";
  }
}

function render() {
  const recording = page.state === "recording";
  const ready = page.engineReady && page.modelReady;
  const setup = installing();
  const review = reviewShown();

  elements.shell.dataset.mode = review ? "review" : recording ? "recording" : page.state;
  elements.captureCard.dataset.state = page.state;

  if (recording) elements.kicker.textContent = page.speaking ? "Speaking" : "Listening";
  else if (ready) elements.kicker.textContent = "Ready";
  else if (setup) elements.kicker.textContent = "First-time setup";
  else elements.kicker.textContent = "Preparing";

  if (recording) elements.status.textContent = recordingTitle();
  else if (ready) elements.status.textContent = "Start when the conversation begins";
  else if (setup) elements.status.textContent = progressLabel();
  else elements.status.textContent = "Starting the local Veska engine";

  elements.timer.textContent = formatElapsed(page.elapsedSeconds);
  elements.timer.setAttribute("datetime", `PT${Math.max(0, Math.floor(page.elapsedSeconds))}S`);

  if (recording) elements.detail.textContent = "Recording your microphone and the conversation playing through this Mac.";
  else if (setup) elements.detail.textContent = "Quorix is installing its local transcription model once. Recording stays on this Mac.";
  else elements.detail.textContent = "Audio and transcripts stay on this Mac until you choose where to file them.";

  if (page.state === "stopping") elements.recordLabel.textContent = "Saving recording…";
  else if (recording) elements.recordLabel.textContent = "Stop and save";
  else if (setup) elements.recordLabel.textContent = progressLabel();
  else if (ready) elements.recordLabel.textContent = "Start recording";
  else elements.recordLabel.textContent = "Preparing recorder…";

  const busy = page.state === "loading" || page.state === "stopping";
  elements.recordToggle.disabled = busy || !ready || elements.microphone.options.length === 0;
  elements.name.disabled = busy || recording;
  elements.microphone.disabled = busy || recording || elements.microphone.options.length === 0;
  elements.speaker.disabled = busy || recording || elements.speaker.options.length === 0;

  elements.transcriptCard.hidden = !(recording || review);
  elements.transcriptMode.textContent = review ? "Playback" : "Live";

  const target = selectedFilingTarget();
  elements.openTranscript.disabled =
    page.segmentCount === 0 || page.filingTargets.length === 0 || page.filingBusy || page.filed;
  elements.confirmFiling.disabled = page.filingBusy || !target || target.canFile !== true || page.filed;
  elements.cancelFiling.disabled = page.filingBusy;
}

// ---- Level meter -------------------------------------------------------------------------------------------

function buildLevelBars() {
  for (let index = 0; index < BAR_COUNT; index += 1) {
    const bar = document.createElement("span");
    bar.className = "capture-bar";
    bar.dataset.index = String(index);
    elements.wave.append(bar);
    bars.push(bar);
  }
}

function setAudioLevel(value) {
  const number = finiteNumber(value) ? value : 0;
  const level = Math.min(1, Math.max(0, number));
  const recording = page.state === "recording";
  page.speaking = recording && level > SPEAKING_LEVEL;
  elements.captureCard.dataset.speaking = page.speaking ? "true" : "false";
  elements.captureCard.style.setProperty("--level", String(level));
  const middle = (BAR_COUNT - 1) / 2;
  bars.forEach((bar, index) => {
    const distance = Math.abs(index - middle) / (BAR_COUNT / 2);
    const shape = 0.42 + (1 - distance) * 0.72 + 0.15 * Math.sin(1.75 * index);
    const height = recording ? 5 + Math.max(0.04, level) * 52 * shape : 5;
    bar.style.height = `${Math.min(54, height)}px`;
    bar.style.opacity = String(0.32 + 0.68 * level);
  });
  if (recording) elements.kicker.textContent = page.speaking ? "Speaking" : "Listening";
}

// ---- Clock -------------------------------------------------------------------------------------------------

function startClock() {
  stopClock();
  page.timer = window.setInterval(() => {
    page.elapsedSeconds += 1;
    render();
  }, 1000);
}

function stopClock() {
  if (page.timer !== null) window.clearInterval(page.timer);
  page.timer = null;
}

// ---- Devices -----------------------------------------------------------------------------------------------

function populateDevices(select, devices, selectedId) {
  select.replaceChildren();
  const list = Array.isArray(devices) ? devices.filter(isObject) : [];
  let chosen = -1;
  list.forEach((device, index) => {
    const option = document.createElement("option");
    option.value = text(device.id);
    option.textContent = text(device.name) + (device.isDefault === true ? DEFAULT_SUFFIX : "");
    select.append(option);
    if (chosen < 0 && typeof selectedId === "string" && device.id === selectedId) chosen = index;
  });
  select.selectedIndex = list.length === 0 ? -1 : Math.max(0, chosen);
}

// A device's name as the summary shows it: the chosen option's text without the default mark.
function deviceName(select, fallback) {
  const option = select.selectedIndex >= 0 ? select.options[select.selectedIndex] : null;
  if (!option) return fallback;
  const label = option.textContent;
  return label.endsWith(DEFAULT_SUFFIX) ? label.slice(0, -DEFAULT_SUFFIX.length) : label;
}

function updateAudioSummary() {
  const microphone = deviceName(elements.microphone, "No microphone");
  const output = deviceName(elements.speaker, "No output");
  elements.microphoneDetail.textContent = microphone;
  elements.speakerDetail.textContent = output;
  elements.audioSummary.textContent = `${microphone} · ${output}`;
  elements.playbackOutput.textContent = `Plays through ${output}`;
}

// ---- Browser link ------------------------------------------------------------------------------------------

function renderBrowserLink(status) {
  const link = isObject(status) ? status : {};
  const connected = link.bridge === "connected";
  elements.browserLink.dataset.connected = connected ? "true" : "false";
  elements.pairing.hidden = connected;
  const code = text(link.meetingCode) || "Google Meet";
  let line;
  if (connected && link.meeting === "detected" && link.captionsEnabled === true) {
    const turns = finiteNumber(link.turnsIngested) ? link.turnsIngested : 0;
    line = `${code} · captions connected · ${turns} ${turns === 1 ? "turn" : "turns"}`;
  } else if (connected && link.meeting === "detected") {
    line = `${code} detected · enable captions to identify speakers`;
  } else if (connected) {
    line = "Extension connected · waiting for a Google Meet";
  } else {
    line = "Pair Quorix Link Beta to show participant names";
  }
  elements.browserLinkStatus.textContent = line;
}

async function copyPairingToken() {
  try {
    if (!navigator.clipboard || typeof navigator.clipboard.writeText !== "function") {
      throw new Error("no clipboard");
    }
    await navigator.clipboard.writeText(elements.token.textContent);
  } catch (_) {
    setError("Could not copy the Quorix Link pairing token.");
    return;
  }
  elements.copyToken.textContent = "Copied";
  if (page.copiedTimer !== null) window.clearTimeout(page.copiedTimer);
  page.copiedTimer = window.setTimeout(() => {
    page.copiedTimer = null;
    elements.copyToken.textContent = "Copy token";
  }, COPIED_MS);
}

// ---- State refresh -----------------------------------------------------------------------------------------

async function refreshRecorderState() {
  setError("");
  elements.retry.hidden = true;
  elements.retry.disabled = true;
  page.state = "loading";
  render();

  try {
    const snapshot = await invoke("desktop_recorder_state");
    const answer = isObject(snapshot) ? snapshot : {};
    page.engineReady = answer.engineReady === true;
    page.modelReady = answer.modelReady === true;
    page.modelInstallState = page.modelReady ? "ready" : "error";
    const running = answer.recordingId !== undefined && answer.recordingId !== null && answer.recordingId !== "";
    page.state = running ? "recording" : "ready";

    setBadge(page.modelReady ? "Ready" : "Needs attention", page.engineReady && page.modelReady);
    const modelError = text(answer.modelError);
    if (page.modelReady) {
      setEngineStatus(`Veska ${text(answer.engineVersion)} · microphone + Mac audio ready`, false);
    } else {
      setEngineStatus(
        `Veska is connected, but transcription is unavailable: ${modelError || "local model not found"}`,
        true,
      );
    }

    populateDevices(elements.microphone, answer.microphones, answer.selectedMicrophoneId);
    populateDevices(elements.speaker, answer.speakers, answer.selectedSpeakerId);
    updateAudioSummary();

    renderBrowserLink(await invoke("desktop_browser_link_status"));

    const pairing = await invoke("desktop_browser_link_pairing");
    const pairingAnswer = isObject(pairing) ? pairing : {};
    elements.token.textContent = text(pairingAnswer.token);
    elements.port.textContent = `Loopback port ${pairingAnswer.port ?? ""}`;

    if (!page.modelReady) {
      elements.audioSettings.open = true;
      setError(modelError || "The local transcription model is unavailable.");
      elements.retry.hidden = false;
    }
  } catch (error) {
    page.state = "ready";
    page.engineReady = false;
    page.modelReady = false;
    page.modelInstallState = "error";
    setBadge("Engine unavailable", false);
    setEngineStatus("Quorix could not start its local recorder.", true);
    elements.audioSettings.open = true;
    setError(errorText(error));
    elements.retry.hidden = false;
  }

  elements.retry.disabled = false;
  render();
}

// ---- Engine events -----------------------------------------------------------------------------------------

function handleModelInstall(payload) {
  page.modelInstallState = text(payload.state);
  const total = byteCount(payload.total_bytes ?? payload.totalBytes);
  const downloaded = byteCount(payload.downloaded_bytes ?? payload.downloadedBytes);
  const percent = total > 0 ? Math.floor((downloaded * 100) / total) : 0;
  page.modelInstallPercent = Math.min(100, Math.max(0, percent));
  if (page.modelInstallState === "ready") {
    page.modelInstallPercent = 100;
    elements.retry.hidden = true;
  }
  if (page.modelInstallState === "downloading") setBadge(`${page.modelInstallPercent}%`, false);
  else if (page.modelInstallState === "error") setBadge("Needs attention", false);
  else setBadge("Setting up", false);
  render();
}

function handleMeetingCompleted(payload) {
  page.lastAudioPath = text(payload.audio_path);
  if (finiteNumber(payload.duration_s)) page.elapsedSeconds = Math.round(payload.duration_s);
  if (finiteNumber(payload.transcript_count)) {
    page.completedCount = payload.transcript_count;
    page.segmentCount = payload.transcript_count;
  }
  elements.reviewSegments.textContent = countText(page.segmentCount);
  render();
}

function handleEngineMessage(message) {
  if (!isObject(message)) return;
  const payload = isObject(message.payload) ? message.payload : {};
  switch (message.event) {
    case "model.install":
      handleModelInstall(payload);
      break;
    case "audio.level":
      setAudioLevel(Math.max(finiteNumber(payload.mic) ? payload.mic : 0, finiteNumber(payload.system) ? payload.system : 0));
      break;
    case "transcript.segment":
      appendTranscript(isObject(payload.segment) ? payload.segment : payload);
      break;
    case "speaker.renamed":
      renameSpeaker(payload);
      break;
    case "meeting.completed":
      handleMeetingCompleted(payload);
      break;
    default:
      break;
  }
}

// ---- Transcript --------------------------------------------------------------------------------------------

function setSegmentCounts() {
  const label = countText(page.segmentCount);
  elements.transcriptCount.textContent = label;
  elements.reviewSegments.textContent = label;
}

function clearTranscript() {
  page.segmentCount = 0;
  page.completedCount = null;
  page.segments = [];
  page.activeRow = null;
  elements.feed.replaceChildren(elements.transcriptEmpty);
  elements.transcriptEmpty.textContent = "Listening for speech…";
  elements.transcriptEmpty.hidden = false;
  setSegmentCounts();
}

function speakerElement(label) {
  const speaker = document.createElement("span");
  speaker.className = "segment-speaker";
  speaker.textContent = label;
  return speaker;
}

function appendTranscript(segment) {
  if (!isObject(segment)) return;
  const words = text(segment.text).trim();
  if (words === "") return;
  elements.transcriptEmpty.hidden = true;

  const start = Math.max(0, finiteNumber(segment.start_ms) ? segment.start_ms : 0);
  const end = Math.max(start, finiteNumber(segment.end_ms) && segment.end_ms !== 0 ? segment.end_ms : start);
  const time = formatElapsed(Math.floor(start / 1000));

  const row = document.createElement("div");
  row.className = "segment";
  const seek = document.createElement("button");
  seek.type = "button";
  seek.className = "segment-time";
  seek.textContent = time;
  seek.setAttribute("aria-label", `Seek recording to ${time}`);
  seek.addEventListener("click", () => {
    if (!elements.audio.getAttribute("src")) return;
    elements.audio.currentTime = start / 1000;
    syncTranscriptToPlayback();
  });
  const content = document.createElement("div");
  content.className = "segment-content";
  const label = text(segment.speaker_label ?? segment.speakerLabel).trim();
  if (label !== "") content.append(speakerElement(label));
  const body = document.createElement("p");
  body.className = "segment-text";
  body.textContent = words;
  content.append(body);
  row.append(seek, content);

  elements.feed.append(row);
  page.segments.push({ row, start, end });
  // The engine publishes the last chunk's segment after its completion event, whose count already holds it.
  page.segmentCount =
    page.completedCount === null ? page.segmentCount + 1 : Math.max(page.completedCount, page.segments.length);
  setSegmentCounts();
  elements.feed.scrollTop = elements.feed.scrollHeight;
  render();
}

// Labels every shown segment that overlaps [start, end) with the new speaker name; a rename without a span
// (speaker attribution's own) names no rows.
function renameSpeaker(payload) {
  const label = text(payload.new).trim();
  const start = payload.start_ms;
  const end = payload.end_ms;
  if (label === "" || !finiteNumber(start) || !finiteNumber(end)) return;
  for (const segment of page.segments) {
    if (segment.start >= end || segment.end <= start) continue;
    const content = segment.row.querySelector(".segment-content");
    const existing = content.querySelector(".segment-speaker");
    if (existing) existing.textContent = label;
    else content.prepend(speakerElement(label));
  }
}

// ---- Playback ----------------------------------------------------------------------------------------------

function dropPlayback() {
  try {
    if (!elements.audio.paused) elements.audio.pause();
  } catch (_) {
    // a player without media has nothing to pause
  }
  elements.audio.removeAttribute("src");
  elements.audio.load();
}

function assetAddress(path) {
  try {
    if (window.quorix && typeof window.quorix.assetUrl === "function") return window.quorix.assetUrl(path);
  } catch (_) {
    // no asset protocol for this window: the path itself
  }
  return path;
}

function preparePlayback() {
  elements.playbackCurrent.textContent = "00:00";
  try {
    elements.audio.currentTime = 0;
  } catch (_) {
    // no media yet
  }
  if (page.lastAudioPath === "") {
    elements.audio.removeAttribute("src");
    elements.audio.load();
    return;
  }
  elements.audio.src = assetAddress(page.lastAudioPath);
}

function syncTranscriptToPlayback() {
  const current = Math.max(0, (Number(elements.audio.currentTime) || 0) * 1000);
  elements.playbackCurrent.textContent = formatElapsed(Math.floor(current / 1000));
  let active = null;
  page.segments.forEach((segment, index) => {
    const next = page.segments[index + 1];
    const limit = segment.end > segment.start ? segment.end : next ? next.start : Infinity;
    if (segment.start <= current && current < limit) active = segment.row;
  });
  if (active === page.activeRow) return;
  if (page.activeRow) delete page.activeRow.dataset.active;
  page.activeRow = active;
  if (active) {
    active.dataset.active = "true";
    active.scrollIntoView({ block: "nearest", inline: "nearest" });
  }
}

// ---- Recording ---------------------------------------------------------------------------------------------

function restoreFiling() {
  elements.filingPanel.hidden = true;
  setFilingStatus("");
  page.filed = false;
  page.filedWorkspaceId = "";
  elements.openTranscript.textContent = "File transcript…";
  elements.privacyTitle.textContent = "Private by default";
  elements.privacyDetail.textContent = "No workspace sees a recording until you file it.";
}

async function startRecording() {
  setError("");
  elements.reviewCard.hidden = true;
  dropPlayback();
  clearTranscript();
  restoreFiling();
  page.state = "loading";
  render();
  try {
    await invoke("desktop_recorder_start", {
      meetingName: recordingTitle(),
      microphoneDeviceId: chosenDevice(elements.microphone),
      speakerDeviceId: chosenDevice(elements.speaker),
    });
  } catch (error) {
    page.state = "ready";
    setError(errorText(error));
    render();
    return;
  }
  page.state = "recording";
  page.elapsedSeconds = 0;
  page.lastAudioPath = "";
  render();
  startClock();
}

async function stopRecording() {
  page.state = "stopping";
  setAudioLevel(0);
  stopClock();
  render();
  try {
    const answer = await invoke("desktop_recorder_stop");
    const result = isObject(answer) ? answer : {};
    const duration = finiteNumber(result.duration_s) ? Math.round(result.duration_s) : 0;
    if (duration !== 0) page.elapsedSeconds = duration;
    if (text(result.audio_path) !== "") page.lastAudioPath = result.audio_path;
    elements.reviewTitle.textContent = recordingTitle();
    elements.reviewDuration.textContent = formatElapsed(page.elapsedSeconds);
    elements.reviewSegments.textContent = countText(page.segmentCount);
    elements.reviewPath.textContent =
      page.lastAudioPath === "" ? "Audio saved locally." : `Audio saved at ${page.lastAudioPath}`;
    preparePlayback();
    elements.reviewCard.hidden = false;
    page.state = "ready";
  } catch (error) {
    page.state = "recording";
    setError(errorText(error));
    startClock();
  }
  render();
}

function recordAgain() {
  elements.reviewCard.hidden = true;
  dropPlayback();
  page.elapsedSeconds = 0;
  clearTranscript();
  restoreFiling();
  render();
}

// ---- Filing ------------------------------------------------------------------------------------------------

function populateFilingTargets(list) {
  page.filingTargets = Array.isArray(list) ? list.filter(isObject) : [];
  elements.filingTarget.replaceChildren();
  const fileable = (target) => target.canFile === true;
  let chosen = page.filingTargets.findIndex(
    (target) => fileable(target) && target.profileId === page.preferredFilingProfileId && page.preferredFilingProfileId !== "",
  );
  if (chosen < 0) chosen = page.filingTargets.findIndex(fileable);
  for (const target of page.filingTargets) {
    const option = document.createElement("option");
    option.value = text(target.profileId);
    const label = text(target.workspaceLabel);
    option.textContent = fileable(target) ? label : `${label} · Reconnect required`;
    option.disabled = !fileable(target);
    elements.filingTarget.append(option);
  }
  elements.filingTarget.selectedIndex = chosen;
  elements.filingTarget.disabled = chosen < 0;
  renderFilingTargetDetail();
  render();
}

function renderFilingTargetDetail() {
  const target = selectedFilingTarget();
  if (!target) {
    elements.filingDetail.textContent =
      page.filingTargets.length === 0
        ? "Connect a workspace from the Quorix context chooser before filing."
        : "Reconnect a workspace from the Quorix context chooser to approve transcript filing.";
  } else if (target.canFile === true) {
    elements.filingDetail.textContent = `The transcript will be visible in ${text(target.workspaceLabel)}. Audio stays on this Mac.`;
  } else {
    elements.filingDetail.textContent = `${text(target.unavailableReason)}. Audio remains private on this Mac.`;
  }
}

function preferFilingTarget(profileId) {
  page.preferredFilingProfileId = text(profileId);
  const index = page.filingTargets.findIndex(
    (target) => target.canFile === true && target.profileId === page.preferredFilingProfileId,
  );
  if (index < 0) return;
  elements.filingTarget.selectedIndex = index;
  renderFilingTargetDetail();
  render();
}

async function fileTranscript() {
  const target = selectedFilingTarget();
  if (!target || target.canFile !== true || page.filingBusy || page.filed) return;
  page.filingBusy = true;
  setFilingStatus(`Filing transcript to ${text(target.workspaceLabel)}…`);
  render();
  try {
    const answer = await invoke("desktop_recorder_file_transcript", { profileId: target.profileId });
    const result = isObject(answer) ? answer : {};
    const label = text(result.workspaceLabel);
    page.filed = true;
    page.filedWorkspaceId = text(result.workspaceId);
    elements.filingPanel.hidden = true;
    setFilingStatus("");
    elements.openTranscript.textContent = `Filed to ${label}`;
    elements.privacyTitle.textContent = `Filed to ${label}`;
    elements.privacyDetail.textContent = "The transcript is shared there. Audio remains on this Mac.";
  } catch (error) {
    setFilingStatus(errorText(error), true);
  }
  page.filingBusy = false;
  render();
}

// ---- Start of the page -------------------------------------------------------------------------------------

async function subscribe() {
  const shell = window.quorix;
  if (!shell || typeof shell.listen !== "function") return;
  const subscriptions = [
    [ENGINE_EVENT, (event) => handleEngineMessage(event.payload)],
    [FILING_TARGET_EVENT, (event) => preferFilingTarget(event.payload)],
    [LINK_STATUS_EVENT, (event) => renderBrowserLink(event.payload)],
  ];
  for (const [name, handler] of subscriptions) {
    try {
      page.unsubscribe.push(await shell.listen(name, handler));
    } catch (error) {
      console.error(`could not subscribe to ${name}`, error);
    }
  }
}

function releaseSubscriptions() {
  for (const release of page.unsubscribe.splice(0)) {
    if (typeof release === "function") release();
  }
}

async function loadRecorder() {
  await subscribe();
  await refreshRecorderState();
  let targets = [];
  try {
    targets = await invoke("desktop_recorder_filing_targets");
  } catch (_) {
    targets = [];
  }
  populateFilingTargets(targets);
  render();
}

function wireControls() {
  elements.recordToggle.addEventListener("click", () => {
    if (page.state === "recording") stopRecording();
    else startRecording();
  });
  elements.name.addEventListener("input", render);
  elements.retry.addEventListener("click", refreshRecorderState);
  elements.microphone.addEventListener("change", updateAudioSummary);
  elements.speaker.addEventListener("change", updateAudioSummary);
  elements.copyToken.addEventListener("click", copyPairingToken);
  elements.recordAgain.addEventListener("click", recordAgain);
  elements.openTranscript.addEventListener("click", () => {
    elements.filingPanel.hidden = false;
    setFilingStatus("");
    renderFilingTargetDetail();
    render();
  });
  elements.cancelFiling.addEventListener("click", () => {
    elements.filingPanel.hidden = true;
    setFilingStatus("");
    render();
  });
  elements.filingTarget.addEventListener("change", () => {
    setFilingStatus("");
    renderFilingTargetDetail();
    render();
  });
  elements.confirmFiling.addEventListener("click", fileTranscript);
  elements.audio.addEventListener("loadedmetadata", () => {
    if (Number.isFinite(elements.audio.duration)) {
      elements.reviewDuration.textContent = formatElapsed(Math.round(elements.audio.duration));
    }
    syncTranscriptToPlayback();
  });
  elements.audio.addEventListener("timeupdate", syncTranscriptToPlayback);
  window.addEventListener("pagehide", releaseSubscriptions);
}

buildLevelBars();
wireControls();
setAudioLevel(0);
render();
loadRecorder();
