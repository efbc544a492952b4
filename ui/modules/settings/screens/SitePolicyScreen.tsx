import { api, withOrg } from '../../../frame/api/client';
import { DataTable, SkeletonRows } from '../../../frame/components/Feedback';
import { Notice } from '../../../frame/components/Notice';
import { ModuleFrame } from '../../../frame/layout/ModuleFrame';
import { parseSitePolicy, type SitePolicy } from '../../../frame/nav/navigationModel';
import { useScopedRead } from '../../../frame/resource/reading';
import { SiteChooser } from '../../../frame/scope/SiteChooser';
import { useSiteChoice } from '../../../frame/scope/useScope';

/** The organisation's feature switches as they apply to the chosen plant; nothing is changed here. */
export default function SitePolicyScreen() {
  const choice = useSiteChoice('catalog');
  const site = 'site' in choice ? choice.site : null;
  const path = `/api/feature-flags/site-policy/?site=${site}`;
  const read = useScopedRead<SitePolicy>(site === null ? null : path, '/api/feature-flags/', async (organization) =>
    parseSitePolicy(await api(withOrg(path, organization)), organization, site!),
  );
  return (
    <ModuleFrame title="Политика возможностей завода">
      <SiteChooser choice={choice} />
      {site !== null && read.error && <Notice kind="refusal">{read.error}</Notice>}
      {site !== null &&
        (read.data ? (
          <DataTable head={<tr><th>Возможность</th><th>Состояние</th></tr>} empty="Переключателей возможностей нет.">
            {read.data.flags.map((f) => (
              <tr key={f.id}>
                <td data-label="Возможность">{f.label}</td>
                <td data-label="Состояние">{f.enabled ? 'Включена' : 'Выключена'}</td>
              </tr>
            ))}
          </DataTable>
        ) : (
          read.loading && <SkeletonRows rows={3} columns={2} />
        ))}
    </ModuleFrame>
  );
}
