/** Set by the build: the service origin ("" means the page's own origin). */
declare const __QOR_SERVICE_ORIGIN__: string;
/** Set by the build: plain HTTP to loopback hosts is allowed (local QA builds only). */
declare const __QOR_LOCAL_QA__: boolean;
/** Set by the build: the test-only pages are included (end-to-end test builds only). */
declare const __QOR_TEST_PAGES__: boolean;

/** What the desktop shell injects into its pages at document start. */
interface QorDesktopBridge {
  invoke(command: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  appVersion(): Promise<{ name: string; version: string; identifier: string }>;
  windowsCommandSet?: boolean;
  serviceOrigin?: string;
}

interface Window {
  __QOR_DESKTOP__?: QorDesktopBridge;
}
