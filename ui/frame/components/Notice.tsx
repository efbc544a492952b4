import type { ReactNode } from 'react';

export type NoticeKind = 'info' | 'warning' | 'refusal';

export function Notice({ kind = 'info', children, actions }: { kind?: NoticeKind; children: ReactNode; actions?: ReactNode }) {
  return (
    <div className={`notice notice-${kind}`} role={kind === 'info' ? 'status' : 'alert'}>
      <div>{children}</div>
      {actions && <div className="actions">{actions}</div>}
    </div>
  );
}
