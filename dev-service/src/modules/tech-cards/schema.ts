import type { Migration } from '../../db/migrations.ts';

// Cards are versions of one product's route. The earlier plant-bound cards with operations are
// replaced by organisation (site NULL) and plant cards with typed steps. Step fields that only
// travel with the step (staffing, transfer rules, notes...) are kept as one JSON object.
// Times are decimal texts; estimates are computed from them on every read.
export const migrations: Migration[] = [
  {
    version: 1,
    name: 'versioned cards, steps, work elements, material norms, plant visibility and movement rules',
    up(db) {
      db.exec(`
        ALTER TABLE items ADD COLUMN supply_type TEXT NOT NULL DEFAULT 'make' CHECK (supply_type IN ('make','buy'));
        UPDATE items SET supply_type = 'buy' WHERE kind IN ('purchased','material');
        DROP TABLE tech_card_operations;
        DROP TABLE tech_cards;
        CREATE TABLE tech_cards (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER REFERENCES sites(id),
          product_id INTEGER NOT NULL REFERENCES items(id),
          code TEXT NOT NULL,
          name TEXT NOT NULL,
          version INTEGER NOT NULL CHECK (version > 0),
          status TEXT NOT NULL CHECK (status IN ('draft','review','published','archived')),
          is_active INTEGER NOT NULL DEFAULT 0,
          revision INTEGER NOT NULL DEFAULT 0,
          notes TEXT NOT NULL DEFAULT '',
          published_at TEXT,
          is_legacy_import INTEGER NOT NULL DEFAULT 0,
          created_at TEXT NOT NULL,
          UNIQUE (organization_id, code, version)
        );
        CREATE INDEX tech_cards_catalogue ON tech_cards(organization_id, site_id, product_id, version DESC, id);
        CREATE TABLE tech_card_steps (
          id INTEGER PRIMARY KEY,
          tech_card_id INTEGER NOT NULL REFERENCES tech_cards(id) ON DELETE CASCADE,
          sequence INTEGER NOT NULL,
          fields TEXT NOT NULL,
          competency_requirements TEXT NOT NULL DEFAULT '[]',
          mutation_revision INTEGER NOT NULL DEFAULT 0
        );
        CREATE INDEX tech_card_steps_card ON tech_card_steps(tech_card_id, sequence);
        CREATE TABLE operation_work_elements (
          id INTEGER PRIMARY KEY,
          step_id INTEGER NOT NULL REFERENCES tech_card_steps(id) ON DELETE CASCADE,
          sequence INTEGER NOT NULL,
          fields TEXT NOT NULL
        );
        CREATE INDEX operation_work_elements_step ON operation_work_elements(step_id, sequence);
        CREATE TABLE quality_gates (
          id INTEGER PRIMARY KEY,
          step_id INTEGER NOT NULL REFERENCES tech_card_steps(id) ON DELETE CASCADE,
          sequence INTEGER NOT NULL,
          fields TEXT NOT NULL
        );
        CREATE INDEX quality_gates_step ON quality_gates(step_id, sequence);
        CREATE TABLE tech_card_materials (
          id INTEGER PRIMARY KEY,
          tech_card_id INTEGER NOT NULL REFERENCES tech_cards(id) ON DELETE CASCADE,
          material_id INTEGER NOT NULL REFERENCES items(id),
          qty TEXT NOT NULL,
          per_output_qty TEXT NOT NULL DEFAULT '1',
          unit TEXT NOT NULL,
          grade TEXT NOT NULL DEFAULT '',
          dimensions TEXT NOT NULL DEFAULT '',
          blank_spec TEXT NOT NULL DEFAULT ''
        );
        CREATE INDEX tech_card_materials_card ON tech_card_materials(tech_card_id);
        CREATE TABLE tech_card_site_visibility (
          tech_card_id INTEGER NOT NULL REFERENCES tech_cards(id) ON DELETE CASCADE,
          site_id INTEGER NOT NULL REFERENCES sites(id),
          PRIMARY KEY (tech_card_id, site_id)
        );
        CREATE TABLE movement_rules (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER NOT NULL REFERENCES sites(id),
          from_type TEXT NOT NULL CHECK (from_type IN ('warehouse','workshop','center')),
          from_id INTEGER NOT NULL,
          to_type TEXT NOT NULL CHECK (to_type IN ('warehouse','workshop','center')),
          to_id INTEGER NOT NULL,
          duration_min TEXT NOT NULL,
          distance_m TEXT NOT NULL,
          transport TEXT NOT NULL CHECK (transport IN ('walk','cart','elevator','stairs','crane','crane_hoist','other','forklift'))
        );
        CREATE INDEX movement_rules_direction ON movement_rules(organization_id, from_type, from_id, to_type, to_id);
        -- Equipment kinds a work centre offers and competencies people can hold, for step checks and balancing.
        CREATE TABLE work_center_equipment_kinds (
          work_center_id INTEGER NOT NULL REFERENCES work_centers(id),
          kind TEXT NOT NULL,
          PRIMARY KEY (work_center_id, kind)
        );
      `);
    },
  },
];
