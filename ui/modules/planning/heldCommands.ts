// Commands of one-off works and plant workflows whose outcome is still to be checked. Their records
// live in session storage until the check releases them; while any is held, plan commands wait.

export const HELD_TEXT = {
  commands: 'Сначала проверьте исход команды разовой работы. Новые изменения плана пока заблокированы.',
  switchPlan: 'Сначала проверьте исход команды разовой работы. План пока нельзя сменить.',
} as const;

/** Window events after which the held records are scanned again. */
export const HELD_EVENTS = ['storage', 'qor-plan-binding-change'] as const;

const prefixes = (actor: number, organization: number) => [
  `qor:manual-work-command:${actor}:${organization}:`,
  `qor:site-workflow:amendment:${actor}:${organization}:`,
  `qor:plan-site-binding:v1:${actor}:${organization}:`,
];

/** Whether the actor holds an unresolved command in the organisation; storage that cannot be read counts as held. */
export function commandHeld(actor: number, organization: number, storage?: Storage): boolean {
  const wanted = prefixes(actor, organization);
  try {
    const store = storage ?? window.sessionStorage;
    for (let i = 0; i < store.length; i++) {
      const key = store.key(i);
      if (key !== null && wanted.some((p) => key.startsWith(p))) return true;
    }
    return false;
  } catch {
    return true;
  }
}
