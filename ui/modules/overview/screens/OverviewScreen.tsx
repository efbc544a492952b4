import { useEffect } from 'react';
import { Notice } from '../../../frame/components/Notice';
import { SkeletonRows } from '../../../frame/components/Feedback';
import { ModuleFrame } from '../../../frame/layout/ModuleFrame';
import { formatDecimal } from '../../../frame/resource/format';
import { SNAPSHOT_NOTICE, useResourceObject } from '../../../frame/resource/reading';
import { useCapabilities } from '../../../frame/scope/useScope';
import { useAuth } from '../../../frame/session/SessionProvider';

interface Dashboard {
  organization: number;
  indicators: { key: string; label: string; value: number }[];
}

/** The organisation's figures of the shift, re-read every 30 seconds while shown. */
export default function OverviewScreen() {
  const { orgId } = useAuth();
  const caps = useCapabilities();
  const read = useResourceObject<Dashboard>(orgId === null ? null : `/api/organizations/${orgId}/dashboard/`);
  const { reload } = read;
  useInterval(reload, 30000);
  const indicators = Array.isArray(read.data?.indicators) ? read.data.indicators : null;
  return (
    <ModuleFrame title={caps.has('overview') ? 'Обзор производства' : 'Обзор завода'}>
      {read.error && <Notice kind="warning">{read.error} {indicators && SNAPSHOT_NOTICE}</Notice>}
      {indicators === null ? (
        read.loading && <SkeletonRows rows={2} columns={3} />
      ) : (
        <div className="indicator-grid">
          {indicators.map((i) => (
            <div key={i.key} className="card indicator">
              <span className="caption">{i.label}</span>
              <strong className="num">{formatDecimal(String(i.value))}</strong>
            </div>
          ))}
        </div>
      )}
    </ModuleFrame>
  );
}

function useInterval(fn: () => void, ms: number) {
  useEffect(() => {
    const timer = window.setInterval(() => document.visibilityState === 'visible' && fn(), ms);
    return () => window.clearInterval(timer);
  }, [fn, ms]);
}
