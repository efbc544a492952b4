// Sections of the worker workspace kept apart from the operations list: the step's machine,
// routine meters, self-checks and documents, and the additional-task and one-off work tabs.
// The workspace mounts these; each renders nothing until built.

export interface StepExtrasProps {
  /** Order step the detail shows. */
  stepId: number;
  /** Current membership's organisation. */
  organizationId: number;
  online: boolean;
}

export function StepExtras(_props: StepExtrasProps) {
  return null;
}

export function AdditionalTasksTab() {
  return null;
}

export function ManualWorksTab() {
  return null;
}
