import '../tech-cards.css';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useLocation, useSearchParams } from 'react-router';
import { WorkArea } from '../../../frame/workArea/WorkArea';
import { ApiError } from '../../../frame/api/client';
import { Button } from '../../../frame/components/Button';
import { Field } from '../../../frame/components/Field';
import { Notice } from '../../../frame/components/Notice';
import { CATALOG_CREATE_CHANGE, on } from '../../../frame/events';
import { currentMembership } from '../../../frame/session/profile';
import { useAuth } from '../../../frame/session/SessionProvider';
import { useOnline } from '../../../frame/net/useOnline';
import { readCard, readCards, readMasterProduct, readPlaces, readProduct, readProducts, type Places, type ProductPage, type Scope } from '../api';
import { CardView } from '../components/CardView';
import { CreateCardForm } from '../components/CreateCardForm';
import { CreationHistory } from '../components/CreationHistory';
import { VersionList } from '../components/VersionList';
import { ruDecimal } from '../format';
import { catalogSites, chosenSite } from '../scope';
import { CREATE, PAGE } from '../texts';
import type { Card, Product } from '../types';

/** The technology-card page inside its work area (guide step 10). */
export function TechCardsPage() {
  return (
    <WorkArea step={10}>
      <TechCardsScreen />
    </WorkArea>
  );
}

function TechCardsScreen() {
  const auth = useAuth();
  const [params, setParams] = useSearchParams();
  const location = useLocation();
  const org = auth.orgId ?? auth.me?.memberships[0]?.organization_id ?? null;
  const actor = auth.me?.id ?? 0;
  const membership = currentMembership(auth.me, org);
  const sites = catalogSites(membership);
  const chosen = chosenSite(params, membership?.is_admin === true ? [...sites, Number(params.get('site'))] : sites);
  const scope: Scope | null = org === null || chosen === null ? null : { organization: org, site: chosen === 'organization' ? null : chosen };
  const context = `${actor}:${org}:${scope?.site ?? 'org'}`;
  const current = useRef(context);
  current.current = context;
  const onboarding = params.get('from') === 'onboarding';
  // A plant-limited catalogue keeper has no organisation catalogue: the page opens on the first plant.
  const organisationWide = membership?.is_admin === true || membership?.can_read_catalog_organization === true ||
    membership?.can_manage_factory_catalog === true || (Array.isArray(membership?.capabilities) && membership.capabilities.includes('technology_cards'));
  useEffect(() => {
    if (chosen === 'organization' && !organisationWide && sites.length > 0) {
      const next = new URLSearchParams(params);
      next.set('site', String(sites[0]));
      setParams(next, { replace: true });
    }
  }, [chosen, organisationWide, sites.join(',')]); // eslint-disable-line react-hooks/exhaustive-deps
  const online = useOnline();

  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const [products, setProducts] = useState<ProductPage | null>(null);
  const [product, setProduct] = useState<Product | null>(null);
  const [cards, setCards] = useState<Card[] | null>(null);
  const [masters, setMasters] = useState<Card[]>([]);
  const [card, setCard] = useState<Card | null>(null);
  const [places, setPlaces] = useState<Places | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [missing, setMissing] = useState(false);
  const [editorOpen, setEditorOpen] = useState(false);
  const [blocked, setBlocked] = useState<string | null>(null);
  const [historyRevision, setHistoryRevision] = useState(0);

  const cardParam = params.get('card');
  const createParam = params.get('create');

  const failed = useCallback((error: unknown) => {
    if (error instanceof ApiError && (error.status === 401 || error.status === 403)) {
      setProducts(null);
      setCards(null);
      setMasters([]);
    }
    setReadError(PAGE.readFailed);
  }, []);

  const loadProducts = useCallback(async () => {
    if (!scope) return;
    const started = context;
    try {
      const p = await readProducts(scope, search, page);
      if (current.current === started) setProducts(p);
    } catch (error) {
      if (current.current === started) failed(error);
    }
  }, [context, search, page]); // eslint-disable-line react-hooks/exhaustive-deps

  const loadCards = useCallback(async (productId: number | null) => {
    if (!scope) return;
    const started = context;
    try {
      const list = productId === null ? [] : await readCards(scope, { product: productId });
      const shared = scope.site !== null ? (await readCards(scope, {})).filter((c) => c.site === null) : [];
      if (current.current !== started) return;
      setCards(productId === null ? null : list);
      setMasters(shared);
      setReadError(null);
    } catch (error) {
      if (current.current === started) failed(error);
    }
  }, [context]); // eslint-disable-line react-hooks/exhaustive-deps

  const loadCard = useCallback(async (id: number) => {
    if (!scope) return;
    const started = context;
    try {
      const c = await readCard(scope, id);
      if (current.current !== started) return;
      setCard(c);
      setMissing(false);
      if (!product || product.id !== c.product) {
        const p = c.site === null && scope.site !== null ? await readMasterProduct(scope, c.id) : null;
        setProduct(p ?? { id: c.product, organization: c.organization, code: '', name: c.product_name, unit: '', supply_type: 'make' });
        if (c.site === scope.site) void loadCards(c.product);
      }
    } catch (error) {
      if (current.current !== started) return;
      if (error instanceof ApiError && error.status === 404) {
        setCard(null);
        setMissing(true);
      } else failed(error);
    }
  }, [context, product, loadCards]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => void loadProducts(), [loadProducts]);
  useEffect(() => {
    if (!scope) return;
    void loadCards(null);
    readPlaces(scope).then((p) => current.current === context && setPlaces(p)).catch(() => setPlaces(null));
  }, [context]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    const id = cardParam && /^[1-9]\d*$/.test(cardParam) ? Number(cardParam) : null;
    if (id === null) {
      setCard(null);
      setMissing(cardParam !== null);
      return;
    }
    void loadCard(id);
  }, [cardParam, context]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => on(CATALOG_CREATE_CHANGE, () => setHistoryRevision((n) => n + 1)), []);
  useEffect(() => {
    const listener = () => setHistoryRevision((n) => n + 1);
    window.addEventListener('storage', listener);
    return () => window.removeEventListener('storage', listener);
  }, []);

  const [createProduct, setCreateProduct] = useState<Product | null>(null);
  useEffect(() => {
    if (!scope || !createParam || !/^[1-9]\d*$/.test(createParam)) return setCreateProduct(null);
    const id = Number(createParam);
    if (product?.id === id) return setCreateProduct(product);
    const started = context;
    readProduct(scope, id).then((p) => current.current === started && setCreateProduct(p)).catch(() => setCreateProduct(null));
  }, [createParam, context, product]); // eslint-disable-line react-hooks/exhaustive-deps

  const setParam = (changes: Record<string, string | null>) => {
    const next = new URLSearchParams(params);
    for (const [k, v] of Object.entries(changes)) {
      if (v === null) next.delete(k);
      else next.set(k, v);
    }
    setParams(next, { preventScrollReset: true });
  };

  const openCard = (id: number) => {
    if (editorOpen) return setBlocked(PAGE.switchBlocked);
    setBlocked(null);
    setParam({ card: String(id), create: null });
  };

  const chooseProduct = (p: Product) => {
    if (editorOpen) return setBlocked(PAGE.switchBlocked);
    setProduct(p);
    setCards(null);
    void loadCards(p.id);
  };

  if (org === null) return null;
  if (!scope) return <div className="tc-page"><h1>{PAGE.title}</h1><Notice kind="refusal">{ANSWER_OTHER}</Notice></div>;
  const commandScope = { actor, organization: scope.organization, site: scope.site };

  return (
    <div className="tc-page">
      <h1>{PAGE.title}</h1>
      {!online && <Notice kind="warning">{PAGE.offline}</Notice>}
      {readError && (
        <Notice kind="warning" actions={<Button onClick={() => { setReadError(null); void loadProducts(); void loadCards(product?.id ?? null); if (card) void loadCard(card.id); }}>{PAGE.reread}</Button>}>
          {readError}
        </Notice>
      )}
      {blocked && <Notice kind="refusal">{blocked}</Notice>}
      <CreationHistory key={historyRevision} actor={actor} scope={scope} onOpen={openCard} />
      <div className="tc-columns">
        <section className="tc-card" aria-label="Изделия">
          <Field label="Поиск изделия" value={search} onChange={(e) => { setSearch(e.target.value); setPage(1); }} />
          {products && products.results.length === 0 && <p className="tc-muted">{PAGE.noProducts}</p>}
          <ul className="tc-list">
            {products?.results.map((p) => (
              <li key={p.id}>
                <Button variant="ghost" aria-current={product?.id === p.id} onClick={() => chooseProduct(p)}>{`${p.code} · ${p.name}`}</Button>
              </li>
            ))}
          </ul>
          <div className="tc-pager">
            <Button variant="ghost" disabled={page <= 1} onClick={() => setPage(page - 1)}>{PAGE.back}</Button>
            <span className="tc-muted">{page}</span>
            <Button variant="ghost" disabled={!products?.hasNext} onClick={() => setPage(page + 1)}>{PAGE.next}</Button>
          </div>
          <Button onClick={() => setParam({ create: product ? String(product.id) : '', card: null })}>{CREATE.button}</Button>
        </section>
        <section className="tc-card" aria-label="Версии">
          {product && cards && <VersionList product={product} cards={cards} selected={card?.id ?? null} onOpen={openCard} />}
          {scope.site !== null && masters.length > 0 && (
            <>
              <h3>{PAGE.masters}</h3>
              <p className="tc-muted">{PAGE.masterNote}</p>
              <ul className="tc-list">
                {masters.map((m) => (
                  <li key={m.id}><Button variant="ghost" aria-current={card?.id === m.id} onClick={() => openCard(m.id)}>
                    {`${m.code} · v${m.version} · ${m.product_name} · 1 шт: ${ruDecimal(m.estimate_1)} мин`}
                  </Button></li>
                ))}
              </ul>
            </>
          )}
        </section>
      </div>
      {createParam !== null && (
        <CreateCardForm
          key={createProduct?.id ?? 'any'}
          actor={actor}
          scope={scope}
          products={createProduct && !products?.results.some((p) => p.id === createProduct.id) ? [createProduct, ...(products?.results ?? [])] : products?.results ?? []}
          product={createProduct}
          onCreated={(c) => { setProduct({ id: c.product, organization: c.organization, code: '', name: c.product_name, unit: '', supply_type: 'make' }); void loadCards(c.product); setParam({ card: String(c.id), create: null }); }}
          onUnknown={() => setHistoryRevision((n) => n + 1)}
        />
      )}
      {missing && <Notice kind="refusal">{PAGE.cardMissing}</Notice>}
      {card && (
        <CardView
          focusNorms={location.hash === '#material-norms'}
          command={commandScope}
          scope={scope}
          card={card}
          places={places}
          onboarding={onboarding}
          reload={async () => { await loadCard(card.id); await loadCards(card.product); }}
          onOpen={(id) => { setEditorOpen(false); setParam({ card: String(id), create: null }); }}
          onPublished={(c) => setCards((list) => list?.map((x) => (x.id !== c.id && x.product === c.product && x.status === 'published' ? { ...x, status: 'archived', is_active: false } : x)) ?? null)}
          onEditing={setEditorOpen}
        />
      )}
    </div>
  );
}

const ANSWER_OTHER = 'Данные другого завода.';
