// The feedback form's request and its outcome, and the per-installation device id.
import { create } from 'zustand';
import { translate } from '../workspace/i18n';
import { FEEDBACK_SITE, FEEDBACK_URL } from './feedbackConfig';

export const FEEDBACK_CATEGORIES = ['bug', 'feature', 'question', 'other'] as const;

export const DEVICE_ID_KEY = 'nimbra-device-id';
export const FEEDBACK_PATH = '/api/feedback';
export const MIN_MESSAGE_LENGTH = 10;
// A service that never answers must not leave the form stuck in "sending".
export const FEEDBACK_TIMEOUT_MS = 20000;

export function categoryLabelKey(category: string): string {
  return `feedback.cat${category.charAt(0).toUpperCase()}${category.slice(1)}`;
}

/** "d-", a random fraction's base-36 digits, then the time in base 36; "unknown-device" without storage. */
export function getDeviceId(storage: Storage | undefined = globalThis.localStorage): string {
  try {
    if (!storage) return 'unknown-device';
    const stored = storage.getItem(DEVICE_ID_KEY);
    if (stored) return stored;
    const id = `d-${Math.random().toString(36).slice(2)}${Date.now().toString(36)}`;
    storage.setItem(DEVICE_ID_KEY, id);
    return id;
  } catch {
    return 'unknown-device';
  }
}

export interface FeedbackRequest {
  category: string;
  contact: string;
  message: string;
  source: 'desktop';
  deviceId: string;
}

export function buildFeedbackRequest(category: string, contact: string, message: string, deviceId: string): FeedbackRequest {
  return { category, contact: contact.trim(), message: message.trim(), source: 'desktop', deviceId };
}

export function canSend(message: string): boolean {
  return message.trim().length >= MIN_MESSAGE_LENGTH;
}

export type FeedbackStatusKind = 'idle' | 'sending' | 'ok' | 'fail';
export interface FeedbackStatus {
  kind: FeedbackStatusKind;
  message: string;
}

const CODE_KEYS: Record<string, string> = {
  TOO_SHORT: 'feedback.tooShort',
  TOO_LONG: 'feedback.tooLong',
  RATE_LIMITED: 'feedback.rateLimited',
};

/** The status a reply gives: its HTTP status and its body read as JSON (an empty object when it is not). */
export function feedbackOutcome(httpStatus: number, okStatus: boolean, body: unknown): FeedbackStatus {
  const reply = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {};
  if (okStatus && reply.ok === true) return { kind: 'ok', message: translate('feedback.ok') };
  const key = typeof reply.code === 'string' ? CODE_KEYS[reply.code] : undefined;
  if (key) return { kind: 'fail', message: translate(key) };
  const msg = typeof reply.error === 'string' && reply.error !== '' ? reply.error : String(httpStatus);
  return { kind: 'fail', message: translate('feedback.failed', { msg }) };
}

/** The text of a request that did not get through; the project's site only where the build names one. */
export function offlineText(site: string = FEEDBACK_SITE): string {
  return site === '' ? translate('feedback.offline') : translate('feedback.offlineSite', { site });
}

/** What the copy button puts on the clipboard: the category's label, the contact if any, the message. */
export function feedbackCopyText(category: string, contact: string, message: string): string {
  const params = { category: translate(categoryLabelKey(category)), contact: contact.trim(), message: message.trim() };
  return translate(params.contact === '' ? 'feedback.copyText' : 'feedback.copyTextContact', params);
}

export type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

export interface SendOptions {
  fetchImpl?: FetchLike;
  /** The service's base address; empty when the build names none, and then nothing is sent. */
  baseUrl?: string;
  timeoutMs?: number;
  site?: string;
}

/** Sends one message; never rejects: every failure is a status. */
export async function sendFeedback(
  request: FeedbackRequest,
  { fetchImpl = globalThis.fetch.bind(globalThis), baseUrl = FEEDBACK_URL, timeoutMs = FEEDBACK_TIMEOUT_MS, site }: SendOptions = {},
): Promise<FeedbackStatus> {
  if (baseUrl.trim() === '') return { kind: 'fail', message: translate('feedback.notSetUp') };
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const response = await fetchImpl(`${baseUrl.replace(/\/+$/, '')}${FEEDBACK_PATH}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(request),
      signal: controller.signal,
    });
    let body: unknown = {};
    try {
      body = JSON.parse(await response.text());
    } catch {
      body = {};
    }
    return feedbackOutcome(response.status, response.ok, body);
  } catch {
    return { kind: 'fail', message: offlineText(site) };
  } finally {
    clearTimeout(timer);
  }
}

interface FeedbackFormState {
  category: string;
  contact: string;
  message: string;
  status: FeedbackStatus;
  set(patch: Partial<Pick<FeedbackFormState, 'category' | 'contact' | 'message' | 'status'>>): void;
}

/** The form keeps its fields for as long as the program runs; nothing of it is saved. */
export const useFeedbackForm = create<FeedbackFormState>((set) => ({
  category: FEEDBACK_CATEGORIES[0],
  contact: '',
  message: '',
  status: { kind: 'idle', message: '' },
  set: (patch) => set(patch),
}));

/** The send button's action: one request at a time; the outcome lands in the form's status. */
export async function submitFeedback(options?: SendOptions): Promise<void> {
  const form = useFeedbackForm.getState();
  if (form.status.kind === 'sending') return;
  form.set({ status: { kind: 'sending', message: '' } });
  const request = buildFeedbackRequest(form.category, form.contact, form.message, getDeviceId());
  const status = await sendFeedback(request, options);
  useFeedbackForm.getState().set(status.kind === 'ok' ? { status, message: '' } : { status });
}
